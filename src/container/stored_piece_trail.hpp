#pragma once
// Follows a compressed stream as it is read and finds how far it has the form the xz
// stage gives the 64 KiB pieces it stores: its own stream and block headers, then stored
// pieces one after another. Up to the end of any of those pieces, the stream is what the
// xz stage writes for the same input when it stores the same pieces, and a writer can
// go on from there (XzCheckpoint) without the bytes before.
#include <cstdint>
#include <deque>

#include "container/xz_stream_writer.hpp"
#include "support/bytes.hpp"

namespace quorb {

class StoredPieceTrail {
  public:
    StoredPieceTrail();

    // The next bytes of the stream, in order.
    void observe(ByteView bytes);
    void restart();

    // The latest checkpoints found (at most a few), oldest first. Once the stream leaves
    // the form, no more are added.
    const std::deque<XzCheckpoint>& checkpoints() const { return checkpoints_; }

  private:
    void take_header_byte(std::uint8_t byte);

    Bytes start_;                 // the headers the stream must begin with
    std::uint64_t position_ = 0;  // bytes observed
    bool left_form_ = false;
    // Within the current piece: header bytes matched (0-3), then data bytes taken.
    std::size_t header_taken_ = 0;
    std::size_t data_taken_ = 0;
    XzCheckpoint current_;
    std::deque<XzCheckpoint> checkpoints_;
};

}  // namespace quorb
