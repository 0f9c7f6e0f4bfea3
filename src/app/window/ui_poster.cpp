#include "app/window/ui_poster.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <utility>

namespace quorb {

bool UiPoster::post(std::function<void()> work) {
    // Holding the lock while posting keeps the target alive until the event is queued;
    // Qt discards queued events of an object that is destroyed later.
    std::lock_guard guard(mutex_);
    if (target_ == nullptr) return false;
    QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
    return true;
}

void UiPoster::close() {
    QObject* target = nullptr;
    {
        std::lock_guard guard(mutex_);
        target = std::exchange(target_, nullptr);
    }
    // Nothing new reaches the queue now; what is in it is deleted unrun.
    if (target != nullptr) QCoreApplication::removePostedEvents(target);
}

}  // namespace quorb
