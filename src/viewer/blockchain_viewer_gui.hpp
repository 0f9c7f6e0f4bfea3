#pragma once
// The history viewer's window: a path row, two buttons and the display of a
// container's metadata record and sorted history.
#include <QString>

#include "viewer/viewer_dialogs.hpp"

class QLineEdit;
class QPlainTextEdit;
class QScrollBar;
class QWidget;

namespace quorb {

class BlockchainViewerGUI {
  public:
    // Fills `root`, which must outlive this object. Dialogs left empty in `dialogs`
    // are the platform's own.
    explicit BlockchainViewerGUI(QWidget* root, ViewerDialogs dialogs = {});
    BlockchainViewerGUI(const BlockchainViewerGUI&) = delete;
    BlockchainViewerGUI& operator=(const BlockchainViewerGUI&) = delete;

    // Handler of "PNGを選択": puts the chosen path into the path entry.
    void select_file();
    // Handler of "ブロックチェーン表示": shows the container named by the path entry.
    void load_blockchain();
    // Handler of "クリア": empties the display.
    void clear_view();

    QString file_path() const;
    void set_file_path(const QString& path);

    QWidget* root() const { return root_; }
    QPlainTextEdit* text() const { return text_; }

  private:
    void build_ui();

    QWidget* root_;
    ViewerDialogs dialogs_;
    QLineEdit* file_path_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace quorb
