/*
 * Hands a growing byte bound from a reading thread to a waiting writer. raise() and settle() store
 * it under one mutex, and wait_above() sleeps until there is something new. Raises after settling
 * are ignored, and of several failures the first is kept.
 */
#include "container/reuse_bound.hpp"

#include <algorithm>

namespace quorb {
namespace {

constexpr std::uint64_t kWakeStep = std::uint64_t{4} << 20;

}  // namespace

void ReuseBound::raise(std::uint64_t stream_bytes) {
    {
        const std::lock_guard lock(mutex_);
        if (settled_ || stream_bytes <= stream_bytes_) return;
        stream_bytes_ = stream_bytes;
        // The bound is stored even when nobody is woken: raises to 3 and then 5 MiB notify once,
        // at 5.
        if (stream_bytes_ < told_ + kWakeStep) return;
        told_ = stream_bytes_;
    }
    changed_.notify_all();
}

void ReuseBound::settle(const XzCheckpoint& at) {
    {
        const std::lock_guard lock(mutex_);
        if (at.stream_bytes < stream_bytes_ && !failure_) {
            failure_ = std::make_exception_ptr(
                Error("Internal error: the image may have taken more of the container read "
                      "than the two share"));
        }
        settled_ = at;
        stream_bytes_ = at.stream_bytes;
    }
    changed_.notify_all();
}

ReuseBound::Reached ReuseBound::wait_above(std::uint64_t laid) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || settled_ || stream_bytes_ > laid; });
    // Checked before the bound is returned, so a failure wins even when settled_ is set.
    if (failure_) std::rethrow_exception(failure_);
    return {stream_bytes_, settled_};
}

void ReuseBound::fail(std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }
    changed_.notify_all();
}

}  // namespace quorb
