#pragma once
// The producing side of a BufferRing for bytes that arrive in pieces of any size: they
// are copied into whole buffers, or a buffer is lent to be filled in place. Buffers of
// different labels are never mixed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/buffer_ring.hpp"
#include "support/bytes.hpp"

namespace quorb {

class RingFiller {
  public:
    explicit RingFiller(BufferRing& ring) : ring_(ring) {}

    // Copies `bytes` in; a buffer is handed on as soon as it is full.
    void write(ByteView bytes, std::uint32_t label = 0);
    // A whole free buffer to fill in place, then commit() what was filled.
    std::span<std::uint8_t> buffer();
    void commit(std::size_t size, std::uint32_t label = 0);
    // Hands on the buffer write() was filling, if any.
    void flush();
    // Flushes, then tells the consumers that nothing follows.
    void close();

    std::uint64_t written() const { return written_; }

  private:
    BufferRing& ring_;
    std::span<std::uint8_t> filling_;  // the buffer write() fills, if any
    std::size_t filled_ = 0;
    std::uint32_t label_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace quorb
