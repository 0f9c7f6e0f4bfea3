#include "app/window/window_dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace quorb {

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
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    dialogs.open_file = [owner] { return QFileDialog::getOpenFileName(owner); };
    return dialogs;
}

}  // namespace quorb
