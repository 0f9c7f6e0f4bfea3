#include "app/window/window_dialogs.hpp"

#include "app/window/password_entry.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace quorb {

QString completed_file_line(const CompletedFile& file) {
    return (file.written ? QStringLiteral("出力ファイル: ") : QStringLiteral("対象ファイル: ")) +
           QDir::toNativeSeparators(file.path);
}

WindowDialogs message_box_dialogs(QWidget* parent) {
    // The boxes may be asked for while the window is closing; a null parent is fine then.
    QPointer<QWidget> owner(parent);
    WindowDialogs dialogs;
    dialogs.info = [owner](const QString& title, const QString& text) {
        QMessageBox::information(owner, title, text);
    };
    dialogs.error = [owner](const QString& title, const QString& text) {
        QMessageBox::critical(owner, title, text);
    };
    dialogs.warning = [owner](const QString& title, const QString& text) {
        QMessageBox::warning(owner, title, text);
    };
    dialogs.question = [owner](const QString& title, const QString& text) {
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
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
        box.exec();
        if (open_folder != nullptr && box.clickedButton() == open_folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.path).absolutePath()));
        }
    };
    dialogs.open_file = [owner](const QString& folder) {
        return QFileDialog::getOpenFileName(owner, {}, folder);
    };
    dialogs.confirm_password = [owner](const QString& first) {
        return ask_password_confirmation(owner, first);
    };
    return dialogs;
}

}  // namespace quorb
