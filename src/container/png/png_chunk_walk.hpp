#pragma once
// A walk over a PNG file's chunk headers, from the signature to IEND, without libpng:
// libpng allocates a text chunk's declared length before reading it, so the readers
// look at every chunk's length first.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.hpp"

namespace quorb {

// What the walk finds.
struct PngChunkWalk {
    bool overlong = false;          // a chunk other than IDAT declares more than the file holds
    std::size_t keyword_texts = 0;  // tEXt, zTXt and iTXt chunks with the keyword
    std::optional<std::uint64_t> image_data;  // where the first IDAT chunk starts
};

// Reads `size` bytes at `pos` into `out`; false when the file cannot give them.
using ChunkReader = std::function<bool(std::uint64_t pos, unsigned char* out, std::size_t size)>;

PngChunkWalk walk_png_chunks(std::uint64_t file_size, const ChunkReader& read_at,
                             std::string_view keyword);
PngChunkWalk walk_png_chunks(ByteView png, std::string_view keyword);

// The error for a file with more than one text chunk with `keyword`: every reader
// refuses it rather than choose one.
std::string ambiguous_text_message(std::string_view keyword);

}  // namespace quorb
