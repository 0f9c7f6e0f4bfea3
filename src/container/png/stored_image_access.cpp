#include "container/png/stored_image_access.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "container/png/png_chunk_bytes.hpp"
#include "support/platform/files.hpp"

namespace quorb {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Far more chunks or blocks than any image of the writer's has mean another layout; the
// walk gives up rather than read header after header of a hostile file.
constexpr std::size_t kMaxChunks = std::size_t{1} << 16;
constexpr std::uint64_t kLeastBlockBytes = 1024;
// Reads this far past the blocks walked from the head start from the end instead.
constexpr std::uint64_t kFarFromHead = std::uint64_t{1} << 20;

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

std::shared_ptr<std::FILE> open_shared_for_reading(const std::filesystem::path& png_path) {
    std::FILE* raw = open_file(png_path, "rb");
    if (!raw) return nullptr;
    return std::shared_ptr<std::FILE>(raw, [](std::FILE* f) { std::fclose(f); });
}

std::optional<StoredImageAccess> StoredImageAccess::open(const std::filesystem::path& png_path) {
    return open(open_shared_for_reading(png_path), png_path);
}

std::optional<StoredImageAccess> StoredImageAccess::open(std::shared_ptr<std::FILE> file,
                                                         const std::filesystem::path& png_path) {
    StoredImageAccess access;
    if (!file) return std::nullopt;
    access.file_ = std::move(file);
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

    // The image data chunks, in order: walked up to the first, which the others follow
    // at its length where the last one and IEND are where that puts them.
    std::uint64_t zlib_length = 0;
    for (std::uint64_t pos = 8; pos + 12 <= file_size;) {
        std::uint8_t header[8];
        if (!access.read_file(pos, header, sizeof header)) return std::nullopt;
        const std::uint64_t length = png_bytes::be32(header);
        if (length > file_size - pos - 12) return std::nullopt;
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        if (std::memcmp(header + 4, "IDAT", 4) == 0 && length > 0) {
            if (access.chunks_.empty() && access.lay_out_chunks(pos, length, file_size)) {
                zlib_length = access.chunks_.back().logical + access.chunks_.back().length;
                break;
            }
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
    access.filtered_length_ = filtered_length;
    access.zlib_length_ = zlib_length;
    access.max_blocks_ = file_size / kLeastBlockBytes + access.chunks_.size() + 16;
    // The first block must be there; the others are read as reads need them.
    if (!access.walk_head(1)) return std::nullopt;
    return access;
}

bool StoredImageAccess::lay_out_chunks(std::uint64_t first, std::uint64_t length,
                                       std::uint64_t file_size) {
    // The chunks from `first` to IEND, the last one possibly shorter.
    const std::uint64_t step = length + 12;
    if (file_size < first + 12 + step) return false;
    const std::uint64_t room = file_size - 12 - first;
    const std::uint64_t count = room / step + (room % step > 12 ? 1 : 0);
    if (room % step != 0 && room % step <= 12) return false;
    if (count > kMaxChunks) return false;
    const std::uint64_t last = first + (count - 1) * step;
    const std::uint64_t last_length = file_size - 12 - last - 12;
    std::uint8_t header[8];
    std::uint8_t end[8];
    if (!read_file(last, header, sizeof header) || png_bytes::be32(header) != last_length ||
        std::memcmp(header + 4, "IDAT", 4) != 0 || !read_file(file_size - 12, end, sizeof end) ||
        png_bytes::be32(end) != 0 || std::memcmp(end + 4, "IEND", 4) != 0) {
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        chunks_.push_back({i * length, first + i * step + 8, i + 1 < count ? length : last_length});
    }
    // The first and the last were read; the others are checked when a read reaches them.
    chunk_checked_.assign(static_cast<std::size_t>(count), false);
    chunk_checked_.front() = chunk_checked_.back() = true;
    return true;
}

bool StoredImageAccess::check_chunks(std::uint64_t at, std::uint64_t length) const {
    if (chunk_checked_.empty() || length == 0) return true;
    auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                                  [](std::uint64_t pos, const Span& s) { return pos < s.logical; });
    if (chunk == chunks_.begin()) return false;
    for (--chunk; chunk != chunks_.end() && chunk->logical < at + length; ++chunk) {
        const auto index = static_cast<std::size_t>(chunk - chunks_.begin());
        if (chunk_checked_[index]) continue;
        std::uint8_t header[8];
        if (!read_file(chunk->file - 8, header, sizeof header) ||
            png_bytes::be32(header) != chunk->length || std::memcmp(header + 4, "IDAT", 4) != 0) {
            return false;
        }
        chunk_checked_[index] = true;
    }
    return true;
}

bool StoredImageAccess::walk_head(std::uint64_t to) const {
    Head& head = head_;
    while (head.filtered < to) {
        if (head.ended || head.walked == max_blocks_) return false;
        std::uint8_t header[5];
        if (!read_zlib(head.next, header, sizeof header) || (header[0] & ~1u) != 0) return false;
        const std::uint16_t length = static_cast<std::uint16_t>(header[1] | header[2] << 8);
        const std::uint16_t check = static_cast<std::uint16_t>(header[3] | header[4] << 8);
        if (static_cast<std::uint16_t>(~length) != check) return false;
        if (length > 0) head.blocks.push_back({head.filtered, head.next + 5, length});
        head.filtered += length;
        head.next += 5 + std::uint64_t{length};
        ++head.walked;
        head.ended = (header[0] & 1) != 0;
    }
    return true;
}

std::optional<std::vector<StoredImageAccess::Span>> StoredImageAccess::chain_to_end(
    std::uint64_t from) const {
    // The Adler-32 follows the final block.
    const std::uint64_t end = zlib_length_ - 4;
    std::vector<Span> blocks;
    std::uint64_t filtered = 0;  // counted from `from` for now
    for (std::uint64_t at = from, walked = 0; at < end; ++walked) {
        std::uint8_t header[5];
        if (walked == max_blocks_ || !read_zlib(at, header, sizeof header) ||
            (header[0] & ~1u) != 0) {
            return std::nullopt;
        }
        const std::uint16_t length = static_cast<std::uint16_t>(header[1] | header[2] << 8);
        const std::uint16_t check = static_cast<std::uint16_t>(header[3] | header[4] << 8);
        if (static_cast<std::uint16_t>(~length) != check) return std::nullopt;
        if (length > 0) blocks.push_back({filtered, at + 5, length});
        filtered += length;
        at += 5 + std::uint64_t{length};
        const bool final = (header[0] & 1) != 0;
        if (final != (at == end)) return std::nullopt;
        if (final) {
            // Where the blocks start in the image data: all of it ends with them.
            if (filtered > filtered_length_) return std::nullopt;
            for (Span& block : blocks) block.logical += filtered_length_ - filtered;
            return blocks;
        }
    }
    return std::nullopt;
}

bool StoredImageAccess::map_tail(std::uint64_t at) const {
    // Each block holds at most 0xffff bytes behind its 5-byte header, so byte `at` lies at
    // `guess` or after it, and some block starts in the 0xffff + 5 bytes before `guess`.
    constexpr std::uint64_t kMaxBlock = 0xffff + 5;
    if (zlib_length_ < 2 + 5 + 4) return false;
    const std::uint64_t guess = std::min(2 + at + 5 * (at / 0xffff), zlib_length_ - 4 - 5);
    const std::uint64_t from = guess > 2 + kMaxBlock ? guess - kMaxBlock : 2;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(guess - from + 5));
    if (!read_zlib(from, window.data(), window.size())) return false;
    // The nearest place that reads as a header and chains block by block to the stream's
    // end is taken as a block's start; the caller's parity catches a wrong one. Pixel
    // bytes read as a header about once in 8 million places; a file where many do is
    // walked from its start instead.
    constexpr int kMaxCandidates = 64;
    int candidates = 0;
    for (std::size_t i = window.size() - 5 + 1; i-- > 0;) {
        const std::uint8_t* h = window.data() + i;
        if ((h[0] & ~1u) != 0 || static_cast<std::uint8_t>(~h[1]) != h[3] ||
            static_cast<std::uint8_t>(~h[2]) != h[4]) {
            continue;
        }
        if (++candidates > kMaxCandidates) return false;
        auto blocks = chain_to_end(from + i);
        if (!blocks) continue;
        if (!blocks->empty() && blocks->front().logical > at) return false;
        tail_ = std::move(*blocks);
        return true;
    }
    return false;
}

bool StoredImageAccess::read_file(std::uint64_t at, std::uint8_t* out, std::size_t length) const {
    return read_file_at(file_.get(), out, length, at);
}

bool StoredImageAccess::read_zlib(std::uint64_t at, std::uint8_t* out, std::size_t length) const {
    if (!check_chunks(at, length)) return false;
    return read_through(chunks_, at, out, length,
                        [this](std::uint64_t where, std::uint8_t* to, std::size_t size) {
                            return read_file(where, to, size);
                        });
}

bool StoredImageAccess::read_filtered(std::uint64_t at, std::uint8_t* out,
                                      std::size_t length) const {
    const auto read = [&](const std::vector<Span>& blocks) {
        return read_through(blocks, at, out, length,
                            [this](std::uint64_t where, std::uint8_t* to, std::size_t size) {
                                return read_zlib(where, to, size);
                            });
    };
    if (at > filtered_length_ || length > filtered_length_ - at) return false;
    if (at + length <= head_.filtered) return read(head_.blocks);
    if (!tail_.empty() && at >= tail_.front().logical) return read(tail_);
    // Near the head, or where no block can be found from the end, the head walks on.
    if (at >= head_.filtered + kFarFromHead && map_tail(at)) return read(tail_);
    return walk_head(at + length) && read(head_.blocks);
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
