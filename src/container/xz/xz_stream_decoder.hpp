#pragma once
// Decodes the first xz (or LZMA-alone) stream of input that arrives piece by piece,
// into a fixed output buffer, refusing output beyond a limit as it arrives.
#include <cstdint>
#include <string>

#include "container/xz/lzma_stream.hpp"
#include "support/bytes.hpp"

namespace quorb {

// Enough for every xz preset and any sane LZMA-alone dictionary; a hostile header
// asking for more fails with "Memory usage limit exceeded".
inline constexpr std::uint64_t kXzDecoderMemoryLimit = 256ull << 20;

// The most output a decoding may produce, and the error that refuses more.
struct OutputLimit {
    std::uint64_t bytes = UINT64_MAX;
    std::string refusal;
};

// At most `max_output` bytes: a tiny hostile stream can expand to terabytes.
OutputLimit output_limit(std::uint64_t max_output);

class XzStreamDecoder {
  public:
    explicit XzStreamDecoder(OutputLimit limit);

    // Decodes from `in` (advanced past what was consumed) into the decoder's buffer and
    // returns the bytes made, valid until the next call. Empty once `in` is used up,
    // or once the stream has ended (the bytes after it are ignored). With `last`, `in`
    // is the end of the input: a stream that does not end in it is an error.
    // Throws quorb::Error with the decompressor's message or the limit's refusal.
    ByteView decode(ByteView& in, bool last);

    bool ended() const { return ended_; }

  private:
    LzmaStream stream_;
    OutputLimit limit_;
    Bytes buffer_;
    bool ended_ = false;
};

}  // namespace quorb
