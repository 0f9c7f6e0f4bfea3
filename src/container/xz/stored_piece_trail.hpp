#pragma once
// Follows a compressed stream as it is read and finds how far it has the form the xz
// stage gives the 64 KiB pieces it stores: its own stream and block headers, then stored
// pieces one after another, each one the xz stage itself would store. Up to the end of
// any of those pieces, the stream is what the xz stage writes for the same input, and a
// writer can go on from there (XzCheckpoint) without the bytes before: the stream's
// digest up to there comes with it.
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "container/xz/xz_stream_writer.hpp"
#include "support/bytes.hpp"
#include "support/sha256.hpp"

namespace quorb {

// A point where the stream read had the stored form.
struct StreamCheckpoint {
    XzCheckpoint xz;
    Sha256 digest;  // of the stream's first xz.stream_bytes bytes
};

class StoredPieceTrail {
  public:
    // Pieces that begin at input byte `random_from` or later are taken to be random
    // bytes, which the xz stage stores unmeasured when it is told so: they are not
    // measured here, and a checkpoint beyond the random bytes' end is not one the xz
    // stage would give. The caller, who learns where they end, must look no further.
    explicit StoredPieceTrail(std::uint64_t random_from = UINT64_MAX);
    // The next bytes of the stream, in order; `digest`, which has taken the stream before
    // them, takes them too, and is kept as it stands at every checkpoint.
    void observe(ByteView bytes, Sha256& digest);
    void restart();
    // Called with every checkpoint as it is found, from the thread that observes; kept
    // over restart().
    void on_checkpoint(std::function<void(const XzCheckpoint&)> listener) {
        listener_ = std::move(listener);
    }
    // The latest checkpoints found (at most a few), oldest first. Once the stream leaves
    // the form, no more are added.
    const std::deque<StreamCheckpoint>& checkpoints() const { return checkpoints_; }

  private:
    // The bytes up to the next checkpoint, or all of them; how many were taken.
    std::size_t follow(ByteView bytes);
    void take_header_byte(std::uint8_t byte);

    std::uint64_t random_from_;
    Bytes start_;                 // the headers the stream must begin with
    std::uint64_t position_ = 0;  // bytes observed
    bool left_form_ = false;
    bool at_checkpoint_ = false;  // the bytes followed last ended a stored piece
    // Within the current piece: header bytes matched (0-3), then data bytes taken.
    std::size_t header_taken_ = 0;
    std::size_t data_taken_ = 0;
    PieceHistogram histogram_;  // of the current piece's data
    XzCheckpoint current_;
    std::deque<StreamCheckpoint> checkpoints_;
    std::function<void(const XzCheckpoint&)> listener_;
};

}  // namespace quorb
