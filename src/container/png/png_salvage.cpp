#include "container/png/png_salvage.hpp"

#include <cstring>

#include "container/png/png_chunk_bytes.hpp"
#include "container/png/png_chunk_walk.hpp"
#include "container/png/stored_layout.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace quorb {
namespace {

using png_bytes::be32;
using png_bytes::looks_like;

constexpr std::size_t kSignature = 8;
constexpr std::size_t kChunkOverhead = 12;
constexpr const char* kNoLayout = "PNG image has no readable header ahead of its image data";

bool is_chunk_type(const std::uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(type[i]);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool is_type(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Offset of the chunk after the text chunk that holds `keyword`: the first image
// chunk in our writer's layout. The chunks up to the text chunk are trusted as
// declared; after it, only well-formed chunks that are not image data are skipped,
// so a damaged first IDAT header is still taken as the start of the image data.
std::size_t first_image_chunk(ByteView file, std::string_view keyword) {
    const std::uint8_t* f = file.data();
    bool record_seen = false;
    for (std::size_t pos = kSignature; pos + kChunkOverhead <= file.size();) {
        const std::uint8_t* type = f + pos + 4;
        const std::uint64_t length = be32(f + pos);
        const bool fits = length <= file.size() - pos - kChunkOverhead;
        if (record_seen && !(fits && is_chunk_type(type) && !looks_like(type, "IDAT"))) return pos;
        if (!fits || looks_like(type, "IDAT")) break;  // no record ahead of the image data
        const bool text = is_type(type, "tEXt") || is_type(type, "zTXt") || is_type(type, "iTXt");
        if (text && length > keyword.size() &&
            std::memcmp(f + pos + 8, keyword.data(), keyword.size()) == 0 &&
            f[pos + 8 + keyword.size()] == 0) {
            record_seen = true;
        }
        pos += kChunkOverhead + static_cast<std::size_t>(length);
    }
    throw Error(kNoLayout);
}

}  // namespace

DecodedPng salvage_png_rgb(const std::filesystem::path& path, std::string_view keyword,
                           const ImageCheck& check) {
    const Bytes file = read_file(path);
    // The normal reader refuses a second record anywhere in the file; so does this one,
    // though only the chunks ahead of the image data are read below.
    if (walk_png_chunks(file, keyword).keyword_texts > 1) {
        throw Error(ambiguous_text_message(keyword));
    }
    const std::size_t image_start = first_image_chunk(file, keyword);
    // libpng reads the header chunks from a copy ending in an empty IDAT header,
    // where it stops.
    static constexpr std::uint8_t kEmptyIdat[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    Bytes head(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image_start));
    head.insert(head.end(), std::begin(kEmptyIdat), std::end(kEmptyIdat));
    PngHeader header = read_png_header(head, path, keyword);
    if (header.bit_depth != 8 || header.colour_type != 2 || header.interlaced) {
        throw Error("PNG image is not 8-bit RGB without interlacing");
    }
    if (check) check(header);
    DecodedPng image;
    image.rgb = rebuild_stored_pixels(file, image_start, header.width, header.height);
    image.width = header.width;
    image.height = header.height;
    image.text = std::move(header.text);
    return image;
}

}  // namespace quorb
