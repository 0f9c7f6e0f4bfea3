#pragma once
// xz compression (one stream, LZMA2 preset 6, CRC64) and decompression of xz or
// legacy LZMA-alone streams under a memory limit.
#include "support/bytes.hpp"

namespace quorb {

Bytes xz_compress(ByteView data);

// Decodes the first stream; bytes after it are ignored. Throws quorb::Error with
// the decompressor's message for a damaged, truncated, empty or too demanding stream.
Bytes xz_decompress(ByteView stream);

}  // namespace quorb
