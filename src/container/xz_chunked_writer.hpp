#pragma once
// Fast xz writer for large inputs: one standard xz stream (CRC64, one block, LZMA2
// with preset 6's properties) in which 64 KiB pieces that look incompressible are
// stored as LZMA2 uncompressed chunks and only the others meet the match finder.
#include "support/bytes.hpp"

namespace quorb {

// Appends the stream to `out`.
void xz_compress_chunked(ByteView data, Bytes& out);

// True when a piece's byte histogram says LZMA could hardly shrink it.
bool looks_incompressible(ByteView piece);

}  // namespace quorb
