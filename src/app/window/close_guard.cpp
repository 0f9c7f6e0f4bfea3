/*
 * Swallows a window's close event while the callback says no, and passes other events on.
 */
#include "app/window/close_guard.hpp"

#include <QEvent>

namespace quorb {

bool CloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && !may_close_()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorb
