#pragma once
// The xz stage of the container writer: bytes in, one xz stream out, a buffer at a
// time, in bounded memory at every size. Every input but the empty one gets one block
// (preset 6, CRC64) in which 64 KiB pieces that look incompressible are stored as LZMA2
// uncompressed chunks and runs of the others go through a fresh raw LZMA2 encoder: an
// input that is compressible throughout gets the standard encoder's stream byte for
// byte, and so does one that fits a single stored chunk. The empty input gets the
// standard encoder's empty stream, which has no block.
// Bytes the caller marks as random (a ciphertext) are incompressible by their making: a
// piece made of them alone is stored without measuring it.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "container/xz/piece_kinds.hpp"
#include "support/byte_sink.hpp"
#include "support/bytes.hpp"

namespace quorb {

// Where an input's stream stands after a run of stored pieces, when no compressed
// run is open: all a writer needs to go on writing that stream without the bytes before.
struct XzCheckpoint {
    std::uint64_t pieces = 0;        // 64 KiB pieces written
    std::uint64_t lzma2_bytes = 0;   // LZMA2 data after the block header
    std::uint64_t crc64 = 0;         // of the pieces' bytes
    std::uint64_t stream_bytes = 0;  // the stream so far, its headers included

    std::uint64_t input_bytes() const;
};

// The first bytes of every non-empty input's stream: the stream header and the block header.
Bytes xz_large_stream_start();
// The length of an input's stream when every piece is stored, as a ciphertext's pieces
// are.
std::uint64_t xz_stored_stream_length(std::uint64_t input_bytes);
// The LZMA2 header of the stream's `index`th piece, stored, of `size` bytes.
std::array<std::uint8_t, 3> xz_stored_piece_header(std::uint64_t index, std::size_t size);

class XzStreamWriter {
  public:
    // With `kinds`, the writer records each piece's kind there, or, when `replay` is
    // set, takes the kinds recorded there by a writer of the same input.
    explicit XzStreamWriter(ByteSink out, PieceKinds* kinds = nullptr, bool replay = false);
    // Goes on with an input's stream from `from`: the next byte written is input byte
    // from.input_bytes(), and nothing before it is written again.
    XzStreamWriter(ByteSink out, PieceKinds* kinds, bool replay, const XzCheckpoint& from);
    ~XzStreamWriter();
    XzStreamWriter(const XzStreamWriter&) = delete;
    XzStreamWriter& operator=(const XzStreamWriter&) = delete;

    // `random` marks bytes that are incompressible by their making (see above).
    void write(ByteView data, bool random = false);
    // Ends the stream; nothing may be written after.
    void finish();

    std::uint64_t bytes_in() const { return bytes_in_; }

  private:
    class Chunked;
    void note_unmarked(std::uint64_t from, std::size_t size);
    bool must_measure(std::uint64_t piece);

    ByteSink out_;
    PieceKinds* kinds_;
    bool replay_;
    Bytes pending_;  // input held until the encoder is chosen, then a partial piece
    std::unique_ptr<Chunked> chunked_;
    std::uint64_t bytes_in_ = 0;
    // Runs [first, last] of the pieces not yet written that hold bytes not marked random.
    std::deque<std::pair<std::uint64_t, std::uint64_t>> measured_;
};

// Whether the stream of an input of `input_bytes` is the one block of pieces (all but
// the empty input).
bool xz_writes_in_pieces(std::uint64_t input_bytes);

// The byte histogram that decides a piece's kind, taken a part at a time.
class PieceHistogram {
  public:
    void add(ByteView bytes);
    // True when the bytes added say LZMA could hardly shrink them.
    bool looks_incompressible() const;
    void clear();

  private:
    // Four tables keep consecutive equal bytes from stalling on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> counts_{};
    std::size_t size_ = 0;
};

// True when a piece's byte histogram says LZMA could hardly shrink it.
bool looks_incompressible(ByteView piece);

}  // namespace quorb
