/*
 * Passes filled buffers from one producer to several consumers, each of which sees every buffer in
 * order. The producer acquires a slot, fills it and publishes it; a consumer calls next, reads,
 * then releases. One mutex guards the counters, while the bytes are filled and read outside it.
 */
#include "support/buffer_ring.hpp"

#include <algorithm>

namespace quorb {

BufferRing::BufferRing(std::size_t slots, std::size_t slot_bytes, std::size_t consumers)
    : slot_bytes_(slot_bytes), sizes_(slots, 0), labels_(slots, 0), released_(consumers, 0) {
    slots_.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) slots_.emplace_back(slot_bytes);
}

void BufferRing::throw_if_failed() const {
    if (failure_) std::rethrow_exception(failure_);
}

std::span<std::uint8_t> BufferRing::acquire() {
    std::unique_lock lock(mutex_);
    const auto free = [this] {
        if (failure_) return true;
        const std::uint64_t slowest = *std::min_element(released_.begin(), released_.end());
        // The counters run on and only the index wraps. With 3 slots, 5 published and the slowest
        // consumer at 2, the producer waits; at 3 it gets slot 5 % 3 = 2.
        return published_ - slowest < slots_.size();
    };
    changed_.wait(lock, free);
    throw_if_failed();
    Bytes& slot = slots_[published_ % slots_.size()];
    return {slot.data(), slot.size()};
}

void BufferRing::publish(std::size_t size, std::uint32_t label) {
    {
        const std::lock_guard lock(mutex_);
        throw_if_failed();
        sizes_[published_ % slots_.size()] = size;
        labels_[published_ % slots_.size()] = label;
        ++published_;
    }
    changed_.notify_all();
}

void BufferRing::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::optional<ByteView> BufferRing::next(std::size_t consumer) {
    std::unique_lock lock(mutex_);
    const std::uint64_t wanted = released_[consumer];
    changed_.wait(lock, [&] { return failure_ || closed_ || published_ > wanted; });
    throw_if_failed();
    // Reached only after close: buffers still unread are handed out first.
    if (published_ <= wanted) return std::nullopt;
    const std::size_t index = wanted % slots_.size();
    return ByteView(slots_[index].data(), sizes_[index]);
}

void BufferRing::release(std::size_t consumer) {
    {
        const std::lock_guard lock(mutex_);
        ++released_[consumer];
    }
    changed_.notify_all();
}

void BufferRing::drain(std::size_t consumer) {
    std::unique_lock lock(mutex_);
    // Waits until this consumer has released everything published, so another thread must do the
    // releasing.
    changed_.wait(lock, [&] { return failure_ || released_[consumer] == published_; });
    throw_if_failed();
}

std::uint32_t BufferRing::label(std::size_t consumer) const {
    const std::lock_guard lock(mutex_);
    // Belongs to the buffer next() gave out, so ask before releasing it.
    return labels_[released_[consumer] % slots_.size()];
}

void BufferRing::fail(std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        // The first failure is kept, and waiting threads wake to rethrow it.
        if (!failure_) failure_ = std::move(failure);
    }
    changed_.notify_all();
}

}  // namespace quorb
