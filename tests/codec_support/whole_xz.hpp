#pragma once
// A whole xz (or LZMA-alone) stream decoded by the decoder the container reader uses.
#include <cstdint>
#include <limits>

#include "support/bytes.hpp"

namespace quorb {

// Feeds `stream` to XzStreamDecoder as the reader does, `piece` bytes at a time, then
// ends the input. Throws quorb::Error with the decompressor's message, or the limit's
// refusal as soon as the output passes `max_output` bytes.
Bytes xz_decompress(ByteView stream,
                    std::uint64_t max_output = std::numeric_limits<std::uint64_t>::max(),
                    std::size_t piece = std::numeric_limits<std::size_t>::max());

}  // namespace quorb
