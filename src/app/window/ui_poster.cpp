#include "app/window/ui_poster.hpp"

#include <QMetaObject>
#include <QObject>

namespace quorb {

bool UiPoster::post(std::function<void()> work) {
    // Holding the lock while posting keeps the target alive until the event is queued;
    // Qt discards queued events of an object that is destroyed later.
    std::lock_guard guard(mutex_);
    if (target_ == nullptr) return false;
    QMetaObject::invokeMethod(target_, std::move(work), Qt::QueuedConnection);
    return true;
}

void UiPoster::detach() {
    std::lock_guard guard(mutex_);
    target_ = nullptr;
}

}  // namespace quorb
