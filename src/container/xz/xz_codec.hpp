#pragma once
// xz compression: one stream, LZMA2 preset 6, CRC64. (Reading is XzStreamDecoder's.)
#include <cstdint>

#include "support/bytes.hpp"

namespace quorb {

Bytes xz_compress(ByteView data);

// Appends the stream to `out` (which may hold reserved room for later stages).
// Incompressible 64 KiB pieces are stored as LZMA2 uncompressed chunks (XzStreamWriter);
// the stream stays a standard xz stream.
void xz_compress_into(ByteView data, Bytes& out);

// An upper bound of the stream length for `size` bytes of input (not a hard limit:
// the output still grows past it if ever needed).
std::size_t xz_compressed_bound(std::size_t size);

}  // namespace quorb
