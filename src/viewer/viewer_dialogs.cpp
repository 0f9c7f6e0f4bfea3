/*
 * Supplies the viewer's dialogs from Qt's modal static calls; each lambda copies the parent
 * pointer, so the parent must outlive them.
 */
#include "viewer/viewer_dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>

namespace quorb {

ViewerDialogs native_viewer_dialogs(QWidget* parent) {
    // The order must match the fields of ViewerDialogs: the two file choosers share a signature,
    // so swapping them would still compile.
    return {
        [parent](const QString& title, const QString& message) {
            QMessageBox::critical(parent, title, message);
        },
        [parent](const QString& title, const QString& filters) {
            return QFileDialog::getOpenFileName(parent, title, QString(), filters);
        },
        [parent](const QString& title, const QString& filters) {
            return QFileDialog::getSaveFileName(parent, title, QString(), filters);
        },
    };
}

}  // namespace quorb
