#pragma once
// Rebuilds the pixels of a damaged 8-bit RGB PNG whose image data is a zlib stream of
// stored deflate blocks, from the layout alone: chunk and block boundaries are taken
// from the declared lengths where the structure confirms them and from the known
// sizes where it does not, checksums are ignored and every row filter is taken as
// None. A damaged header or filter byte then costs no pixel byte, and a damaged data
// byte costs exactly that byte, which the parity repairs.
#include <cstddef>
#include <cstdint>

#include "support/bytes.hpp"

namespace quorb {

// `file` is the whole PNG; `first_image_chunk` the offset of the chunk header that
// follows the metadata chunk. Returns width * height * 3 pixel bytes; bytes that
// could not be placed (a stream cut short, or block boundaries lost under heavy
// damage) stay 0. Throws quorb::Error when the file does not follow the layout:
// too little data for the size, or a first block that is not a stored one.
Bytes rebuild_stored_pixels(ByteView file, std::size_t first_image_chunk, std::uint32_t width,
                            std::uint32_t height);

}  // namespace quorb
