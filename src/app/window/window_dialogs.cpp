/*
 * Supplies the main window's dialogs as closures, so the window calls them without knowing how a
 * box is built. Each closure copies a guarded pointer to the parent: once that widget is
 * destroyed, the boxes get a null parent instead of a dangling one. The plain message kinds differ
 * only in icon and buttons, while the completion box is assembled by hand because it needs an
 * extra button and a look at which one was clicked.
 */
#include "app/window/window_dialogs.hpp"

#include "app/window/batch_summary_dialog.hpp"
#include "app/window/password_entry.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "desktop/plain_text.hpp"

namespace quorb {

QString completed_file_line(const CompletedFile& file) {
    // For D:/out/a.png on Windows this shows D:\out\a.png, after the label for an output or for a
    // target file.
    return (file.written ? QStringLiteral("出力ファイル: ") : QStringLiteral("対象ファイル: ")) +
           QDir::toNativeSeparators(file.path);
}

WindowDialogs message_box_dialogs(QWidget* parent) {
    // The boxes may be asked for while the window is closing; a null parent is fine then.
    QPointer<QWidget> owner(parent);
    WindowDialogs dialogs;
    dialogs.info = [owner](const QString& title, const QString& text) {
        show_plain_message(owner, QMessageBox::Information, title, text);
    };
    dialogs.error = [owner](const QString& title, const QString& text) {
        show_plain_message(owner, QMessageBox::Critical, title, text);
    };
    dialogs.warning = [owner](const QString& title, const QString& text) {
        show_plain_message(owner, QMessageBox::Warning, title, text);
    };
    dialogs.question = [owner](const QString& title, const QString& text) {
        // Only an explicit Yes gives true; dismissing the box counts as No.
        return show_plain_message(owner, QMessageBox::Question, title, text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) == QMessageBox::Yes;
    };
    dialogs.done = [owner](const QString& title, const QString& text, const CompletedFile& file) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
        QPushButton* open_folder = nullptr;
        if (!file.path.isEmpty()) {
            box.setInformativeText(completed_file_line(file));
            open_folder =
                box.addButton(QStringLiteral("フォルダを開く(&F)"), QMessageBox::ActionRole);
        }
        make_plain(box);
        box.exec();
        // The null test matters: a box without the folder button must not match a null
        // clickedButton().
        if (open_folder != nullptr && box.clickedButton() == open_folder) {
            // absolutePath() drops the file name, so C:/work/a.png opens C:/work.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.path).absolutePath()));
        }
    };
    dialogs.open_file = [owner](const QString& folder) {
        return QFileDialog::getOpenFileName(owner, {}, folder);
    };
    dialogs.confirm_password = [owner](const QString& first) {
        return ask_password_confirmation(owner, first);
    };
    dialogs.open_files = [owner](const QString& folder) {
        return QFileDialog::getOpenFileNames(owner, {}, folder);
    };
    dialogs.settle_clash = [owner](const QString& text, std::size_t remaining) {
        return ask_about_clash(text, remaining, owner);
    };
    dialogs.batch_summary = [owner](const BatchSummary& summary) {
        show_batch_summary(summary, owner);
    };
    return dialogs;
}

}  // namespace quorb
