#pragma once
// The history viewer's window: a path row, two buttons and the display of a
// container's metadata record and sorted history.
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "viewer/history_display.hpp"
#include "viewer/viewer_dialogs.hpp"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QScrollBar;
class QWidget;

namespace quorb {

class BackgroundJobs;
class EnterClicksButton;
class FileDropFilter;
class HistoryTable;
class ReceiptPanel;

class BlockchainViewerGUI {
  public:
    // Fills `root`, which must outlive this object. Dialogs left empty in `dialogs`
    // are the platform's own.
    // With `receipts_folder`, each history shown is checked against the receipts that
    // the main program keeps there.
    explicit BlockchainViewerGUI(QWidget* root, ViewerDialogs dialogs = {},
                                 std::filesystem::path receipts_folder = {});
    ~BlockchainViewerGUI();
    BlockchainViewerGUI(const BlockchainViewerGUI&) = delete;
    BlockchainViewerGUI& operator=(const BlockchainViewerGUI&) = delete;

    // Handler of "PNGを選択": puts the chosen path into the path entry.
    void select_file();
    // Handler of "ブロックチェーン表示": reads the container named by the path entry on a
    // worker and shows it when done (a blank path is refused at once). A newer load
    // stops an older one.
    void load_blockchain();
    bool loading() const { return loading_; }
    // Handler of "クリア": empties the display.
    void clear_view();
    // Puts `path` into the path entry and shows it, as a file dropped on the window.
    void open_file(const QString& path);

    QString file_path() const;
    void set_file_path(const QString& path);

    QWidget* root() const { return root_; }
    QPlainTextEdit* text() const { return text_; }
    HistoryTable& table() const { return *table_; }
    ReceiptPanel& receipts() const { return *receipts_; }

  private:
    void build_ui();
    void show_load(std::uint64_t generation, HistoryLoad result);
    void show_load_progress();
    void append_display_text(std::uint64_t generation, std::shared_ptr<const QString> text,
                             qsizetype from);

    QWidget* root_;
    ViewerDialogs dialogs_;
    QLineEdit* file_path_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::unique_ptr<FileDropFilter> drop_filter_;
    std::unique_ptr<EnterClicksButton> enter_clicks_;
    std::unique_ptr<HistoryTable> table_;
    QString loading_container_;  // the path of the newest load
    QString shown_container_;    // the path whose history is shown, for the CSV's name
    std::filesystem::path receipts_folder_;
    std::unique_ptr<ReceiptPanel> receipts_;
    QProgressBar* load_progress_ = nullptr;
    QTimer* progress_timer_ = nullptr;
    // How far the running load got, written by its thread.
    struct LoadFigures {
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{0};
    };
    std::shared_ptr<LoadFigures> figures_;
    std::uint64_t load_generation_ = 0;
    bool loading_ = false;
    QObject post_target_;  // finished loads are delivered here while the window lives
    std::unique_ptr<BackgroundJobs> loads_;  // after post_target_: joined before it goes
};

// `Tallyglass FILE`, as a file manager starts it: once the event loop runs (so an
// error box stands over the window), opens the first argument after the program name.
void open_file_given_at_start(BlockchainViewerGUI& gui, const QStringList& arguments);

}  // namespace quorb
