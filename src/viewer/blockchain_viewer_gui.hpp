#pragma once
// The history viewer's window: a path row, two buttons and the display of a
// container's metadata record and sorted history.
#include <QString>
#include <QStringList>
#include <memory>

#include "viewer/viewer_dialogs.hpp"

class QLineEdit;
class QPlainTextEdit;
class QScrollBar;
class QWidget;

namespace quorb {

class EnterClicksButton;
class FileDropFilter;
class HistoryTable;

class BlockchainViewerGUI {
  public:
    // Fills `root`, which must outlive this object. Dialogs left empty in `dialogs`
    // are the platform's own.
    explicit BlockchainViewerGUI(QWidget* root, ViewerDialogs dialogs = {});
    ~BlockchainViewerGUI();
    BlockchainViewerGUI(const BlockchainViewerGUI&) = delete;
    BlockchainViewerGUI& operator=(const BlockchainViewerGUI&) = delete;

    // Handler of "PNGを選択": puts the chosen path into the path entry.
    void select_file();
    // Handler of "ブロックチェーン表示": shows the container named by the path entry.
    void load_blockchain();
    // Handler of "クリア": empties the display.
    void clear_view();
    // Puts `path` into the path entry and shows it, as a file dropped on the window.
    void open_file(const QString& path);

    QString file_path() const;
    void set_file_path(const QString& path);

    QWidget* root() const { return root_; }
    QPlainTextEdit* text() const { return text_; }
    HistoryTable& table() const { return *table_; }

  private:
    void build_ui();

    QWidget* root_;
    ViewerDialogs dialogs_;
    QLineEdit* file_path_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::unique_ptr<FileDropFilter> drop_filter_;
    std::unique_ptr<EnterClicksButton> enter_clicks_;
    std::unique_ptr<HistoryTable> table_;
};

// `Tallyglass FILE`, as a file manager starts it: once the event loop runs (so an
// error box stands over the window), opens the first argument after the program name.
void open_file_given_at_start(BlockchainViewerGUI& gui, const QStringList& arguments);

}  // namespace quorb
