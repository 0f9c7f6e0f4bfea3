#include "support/background_flush.hpp"

#include <cerrno>

#include "support/platform/files.hpp"

namespace quorb {

BackgroundFlush::~BackgroundFlush() {
    finish();
}

void BackgroundFlush::request() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        requested_ = true;
    }
    if (!flushing_) {
        flushing_.emplace([this] { run(); });
    } else {
        changed_.notify_one();
    }
}

int BackgroundFlush::finish() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    if (flushing_) flushing_->wait();
    const std::lock_guard lock(mutex_);
    return error_;
}

void BackgroundFlush::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return requested_ || stopping_; });
        // A flush asked for still runs: the sync after it would only have to do it.
        if (!requested_) return;
        requested_ = false;
        lock.unlock();
        // Reaches the descriptor only: the writer's stream buffer stays the writer's.
        const bool flushed = sync_file(file_);
        const int error = errno;
        lock.lock();
        if (!flushed && error_ == 0) error_ = error != 0 ? error : EIO;
    }
}

}  // namespace quorb
