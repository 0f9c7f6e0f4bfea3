/*
 * Fills the viewer's dialog callbacks with Qt's own message box and file dialogs.
 */
#include "viewer/viewer_dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>

#include "desktop/plain_text.hpp"

namespace quorb {

ViewerDialogs native_viewer_dialogs(QWidget* parent) {
    // The lambdas follow the member order of ViewerDialogs. Each keeps the bare parent pointer, so
    // the parent must outlive the returned callbacks.
    return {
        [parent](const QString& title, const QString& message) {
            show_plain_message(parent, QMessageBox::Critical, title, message);
        },
        [parent](const QString& title, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filters);
        },
        [parent](const QString& title, const QString& filters, const QString& suggested) {
            return QFileDialog::getSaveFileName(parent, title, suggested, filters);
        },
    };
}

}  // namespace quorb
