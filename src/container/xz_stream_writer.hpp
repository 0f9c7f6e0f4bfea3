#pragma once
// The xz stage of the container writer: bytes in, one xz stream out, a buffer at a
// time. Inputs under 1 MiB get the standard encoder's stream (preset 6, CRC64); larger
// ones one block in which 64 KiB pieces that look incompressible are stored as LZMA2
// uncompressed chunks and runs of the others go through a fresh raw LZMA2 encoder.
// Which of the two is decided once 1 MiB has arrived, so the total need not be known.
#include <cstdint>
#include <memory>
#include <vector>

#include "container/byte_sink.hpp"
#include "support/bytes.hpp"

namespace quorb {

// Which 64 KiB pieces a writer stored: a second writer given the same input may take
// them from the first rather than measure every piece again.
struct PieceKinds {
    std::vector<bool> stored;
};

class XzStreamWriter {
  public:
    // With `kinds`, the writer records each piece's kind there, or, when `replay` is
    // set, takes the kinds recorded there by a writer of the same input.
    explicit XzStreamWriter(ByteSink out, PieceKinds* kinds = nullptr, bool replay = false);
    ~XzStreamWriter();
    XzStreamWriter(const XzStreamWriter&) = delete;
    XzStreamWriter& operator=(const XzStreamWriter&) = delete;

    void write(ByteView data);
    // Ends the stream; nothing may be written after.
    void finish();

    std::uint64_t bytes_in() const { return bytes_in_; }

  private:
    class Chunked;
    ByteSink out_;
    PieceKinds* kinds_;
    bool replay_;
    Bytes pending_;  // input held until the encoder is chosen, then a partial piece
    std::unique_ptr<Chunked> chunked_;
    std::uint64_t bytes_in_ = 0;
};

// True when a piece's byte histogram says LZMA could hardly shrink it.
bool looks_incompressible(ByteView piece);

}  // namespace quorb
