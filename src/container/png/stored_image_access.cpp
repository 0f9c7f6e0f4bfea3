#include "container/png/stored_image_access.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "container/png/png_chunk_bytes.hpp"
#include "support/platform/files.hpp"

namespace quorb {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Far more chunks or blocks than any image of the writer's has mean another layout; the
// walk gives up rather than read header after header of a hostile file.
constexpr std::size_t kMaxChunks = std::size_t{1} << 16;
constexpr std::uint64_t kLeastBlockBytes = 1024;

// Reads `length` bytes at logical offset `at` of a stream laid out in `spans`, each part
// through `read(where, out, length)`.
template <class Spans, class Read>
bool read_through(const Spans& spans, std::uint64_t at, std::uint8_t* out, std::size_t length,
                  const Read& read) {
    auto span = std::upper_bound(spans.begin(), spans.end(), at,
                                 [](std::uint64_t pos, const auto& s) { return pos < s.logical; });
    if (span == spans.begin()) return false;
    --span;
    while (length > 0) {
        if (span == spans.end() || at < span->logical || at - span->logical >= span->length) {
            return false;
        }
        const std::uint64_t within = at - span->logical;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, span->length - within));
        if (!read(span->file + within, out, take)) return false;
        at += take;
        out += take;
        length -= take;
        ++span;
    }
    return true;
}

}  // namespace

std::optional<StoredImageAccess> StoredImageAccess::open(const std::filesystem::path& png_path) {
    StoredImageAccess access;
    std::FILE* raw = open_file(png_path, "rb");
    if (!raw) return std::nullopt;
    access.file_.reset(raw, [](std::FILE* f) { std::fclose(f); });
    std::error_code ec;
    const std::uint64_t file_size = std::filesystem::file_size(png_path, ec);
    if (ec) return std::nullopt;

    // The signature and IHDR: 8-bit RGB, no interlace.
    std::array<std::uint8_t, 8 + 8 + 13> head;
    if (!access.read_file(0, head.data(), head.size()) ||
        !std::equal(std::begin(kSignature), std::end(kSignature), head.begin()) ||
        png_bytes::be32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0 ||
        head[24] != 8 || head[25] != 2 || head[26] != 0 || head[27] != 0 || head[28] != 0) {
        return std::nullopt;
    }
    access.width_ = png_bytes::be32(head.data() + 16);
    access.height_ = png_bytes::be32(head.data() + 20);
    // PNG's own bound, which also keeps the sizes below from overflowing.
    constexpr std::uint32_t kMaxSide = 0x7fffffff;
    if (access.width_ == 0 || access.height_ == 0 || access.width_ > kMaxSide ||
        access.height_ > kMaxSide) {
        return std::nullopt;
    }

    // The image data chunks, in order.
    std::uint64_t zlib_length = 0;
    for (std::uint64_t pos = 8; pos + 12 <= file_size;) {
        std::uint8_t header[8];
        if (!access.read_file(pos, header, sizeof header)) return std::nullopt;
        const std::uint64_t length = png_bytes::be32(header);
        if (length > file_size - pos - 12) return std::nullopt;
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        if (std::memcmp(header + 4, "IDAT", 4) == 0 && length > 0) {
            if (access.chunks_.size() == kMaxChunks) return std::nullopt;
            access.chunks_.push_back({zlib_length, pos + 8, length});
            zlib_length += length;
        }
        pos += 12 + length;
    }

    // The zlib header, then stored blocks (each byte-aligned behind a 5-byte header) up
    // to the filtered image data's length.
    const std::uint64_t filtered_length =
        (std::uint64_t{access.width_} * 3 + 1) * std::uint64_t{access.height_};
    std::uint8_t zlib_header[2];
    if (!access.read_zlib(0, zlib_header, 2) || (zlib_header[0] & 0x0f) != 8 ||
        (zlib_header[1] & 0x20) != 0 || (zlib_header[0] * 256u + zlib_header[1]) % 31 != 0) {
        return std::nullopt;
    }
    // Each IDAT chunk may end with a short block; the others hold at least 1 KiB.
    const std::uint64_t max_blocks = file_size / kLeastBlockBytes + access.chunks_.size() + 16;
    std::uint64_t filtered = 0;
    for (std::uint64_t at = 2, blocks = 0; filtered < filtered_length; ++blocks) {
        if (blocks == max_blocks) return std::nullopt;
        std::uint8_t header[5];
        if (!access.read_zlib(at, header, sizeof header) || (header[0] & ~1u) != 0) {
            return std::nullopt;
        }
        const std::uint16_t length = static_cast<std::uint16_t>(header[1] | header[2] << 8);
        const std::uint16_t check = static_cast<std::uint16_t>(header[3] | header[4] << 8);
        if (static_cast<std::uint16_t>(~length) != check) return std::nullopt;
        if (length > 0) access.blocks_.push_back({filtered, at + 5, length});
        filtered += length;
        at += 5 + std::uint64_t{length};
        if ((header[0] & 1) != 0) break;
    }
    if (filtered < filtered_length) return std::nullopt;
    return access;
}

bool StoredImageAccess::read_file(std::uint64_t at, std::uint8_t* out, std::size_t length) const {
    return read_file_at(file_.get(), out, length, at);
}

bool StoredImageAccess::read_zlib(std::uint64_t at, std::uint8_t* out, std::size_t length) const {
    return read_through(chunks_, at, out, length,
                        [this](std::uint64_t where, std::uint8_t* to, std::size_t size) {
                            return read_file(where, to, size);
                        });
}

bool StoredImageAccess::read_filtered(std::uint64_t at, std::uint8_t* out,
                                      std::size_t length) const {
    return read_through(blocks_, at, out, length,
                        [this](std::uint64_t where, std::uint8_t* to, std::size_t size) {
                            return read_zlib(where, to, size);
                        });
}

bool StoredImageAccess::read_pixels(std::uint64_t from, std::span<std::uint8_t> out) const {
    const std::uint64_t stride = std::uint64_t{width_} * 3;
    if (from > stride * height_ || out.size() > stride * height_ - from) return false;
    // Row by row: its filter byte, then the part of it wanted.
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t pixel = from + done;
        const std::uint64_t row = pixel / stride;
        const std::uint64_t column = pixel % stride;
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, stride - column));
        const std::uint64_t row_start = row * (stride + 1);
        std::uint8_t filter = 0xff;
        if (!read_filtered(row_start, &filter, 1) || filter != 0 ||
            !read_filtered(row_start + 1 + column, out.data() + done, take)) {
            return false;
        }
        done += take;
    }
    return true;
}

}  // namespace quorb
