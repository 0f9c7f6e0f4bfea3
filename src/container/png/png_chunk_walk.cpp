/*
 * Hops from chunk header to chunk header by declared length, reading no chunk data except the
 * first bytes of text chunks, to compare the keyword. File and memory sources share one loop
 * through the read_at callback. A failed header read, an overlong chunk or IEND ends the walk, and
 * what was found so far is returned.
 */
#include "container/png/png_chunk_walk.hpp"

#include <algorithm>
#include <cstring>

#include "container/png/png_chunk_bytes.hpp"

namespace quorb {

PngChunkWalk walk_png_chunks(std::uint64_t file_size, const ChunkReader& read_at,
                             std::string_view keyword) {
    constexpr std::uint64_t kSignature = 8, kHeader = 8, kCrc = 4;
    PngChunkWalk walk;
    // One byte longer than the keyword, for the null that ends it in the chunk; without it "ab"
    // would match "abc".
    std::string name(keyword.size() + 1, '\0');
    std::uint64_t pos = kSignature;
    // pos never passes file_size: every step is bounded by what the file still holds.
    while (pos <= file_size && file_size - pos >= kHeader) {
        unsigned char header[kHeader];
        if (!read_at(pos, header, sizeof header)) break;
        const std::uint64_t length = png_bytes::be32(header);
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        const std::uint64_t room = file_size - pos - kHeader;
        if (length > room) {
            // The image data is streamed, so the walk just stops at an implausible IDAT
            // (a damaged one is the repair's business).
            walk.overlong = type != "IDAT";
            break;
        }
        if (type == "IEND") break;
        // An overlong first IDAT has already ended the walk above, so image_data stays empty for
        // it.
        if (type == "IDAT" && !walk.image_data) walk.image_data = pos;
        const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
        if (text && length >= name.size() &&
            read_at(pos + kHeader, reinterpret_cast<unsigned char*>(name.data()), name.size()) &&
            std::string_view(name).substr(0, keyword.size()) == keyword && name.back() == '\0') {
            ++walk.keyword_texts;
        }
        // With length 10 and room 12 the CRC is cut short: the step is 12 + 8, which lands exactly
        // on file_size and ends the loop.
        pos += std::min(room, length + kCrc) + kHeader;
    }
    return walk;
}

PngChunkWalk walk_png_chunks(ByteView png, std::string_view keyword) {
    return walk_png_chunks(
        png.size(),
        [png](std::uint64_t pos, unsigned char* out, std::size_t size) {
            // Testing pos first keeps the subtraction from wrapping.
            if (pos > png.size() || png.size() - pos < size) return false;
            std::memcpy(out, png.data() + pos, size);
            return true;
        },
        keyword);
}

std::string ambiguous_text_message(std::string_view keyword) {
    return "PNG file holds more than one text chunk \"" + std::string(keyword) +
           "\"; which one is the record is ambiguous";
}

}  // namespace quorb
