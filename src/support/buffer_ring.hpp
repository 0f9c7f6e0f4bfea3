#pragma once
// Fixed buffers that one producer fills and a few consumers read, each consumer every
// buffer in order and on its own thread. The producer runs ahead of the slowest consumer
// by at most the ring's size, so the stages overlap without memory growing; a buffer is
// filled again only once every consumer has let go of it. Nothing is allocated after
// construction.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "support/bytes.hpp"

namespace quorb {

class BufferRing {
  public:
    BufferRing(std::size_t slots, std::size_t slot_bytes, std::size_t consumers);
    BufferRing(const BufferRing&) = delete;
    BufferRing& operator=(const BufferRing&) = delete;

    // The producer's side. acquire() waits until the next buffer is free and gives all of
    // it; publish() hands `size` bytes of it on, with a `label` the consumers may read.
    // close() says no buffer follows.
    std::span<std::uint8_t> acquire();
    void publish(std::size_t size, std::uint32_t label = 0);
    void close();

    // Consumer `consumer`'s side: its next buffer, or nothing once the ring was closed and
    // every buffer seen. The view stays valid until release().
    std::optional<ByteView> next(std::size_t consumer);
    void release(std::size_t consumer);
    // Waits until `consumer` has released every buffer published so far: what it keeps
    // of them is then at rest until the next publish().
    void drain(std::size_t consumer);
    // The label of the buffer next() gave `consumer`, until it releases it.
    std::uint32_t label(std::size_t consumer) const;

    // Either side: stops the ring. Every waiting and later call of the others throws
    // `failure` (the first one given wins), so no stage waits for one that has ended.
    void fail(std::exception_ptr failure);

    std::size_t slot_bytes() const { return slot_bytes_; }

  private:
    void throw_if_failed() const;

    const std::size_t slot_bytes_;
    std::vector<Bytes> slots_;
    std::vector<std::size_t> sizes_;
    std::vector<std::uint32_t> labels_;
    // `mutex_` guards the counts below and the failure; a slot's bytes belong to the
    // producer from acquire() to publish(), then to the consumers until each releases it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t published_ = 0;          // buffers handed on so far
    std::vector<std::uint64_t> released_;  // per consumer: buffers it let go of
    bool closed_ = false;
    std::exception_ptr failure_;
};

}  // namespace quorb
