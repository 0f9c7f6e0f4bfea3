#include "container/png/stored_layout.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "container/png/png_chunk_bytes.hpp"
#include "container/png/png_writer.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

using png_bytes::be32;
using png_bytes::looks_like;

constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kBlockHeader = 5;     // BFINAL/BTYPE byte, LEN, NLEN
constexpr std::size_t kZlibHeader = 2;
constexpr std::size_t kAdler32 = 4;
constexpr std::size_t kMaxStoredBlock = 0xffff;
constexpr const char* kNotStored = "PNG image data is not a sequence of stored blocks";

// The zlib stream: the data of the image chunks in file order. Each chunk's length
// is the first of (declared, writer's chunk size, rest of the file) after which the
// next chunk header, or the file's end, stands; so a damaged length or type costs
// nothing and a damaged CRC is never looked at.
Bytes collect_image_data(ByteView file, std::size_t pos) {
    const std::uint8_t* f = file.data();
    std::size_t end = file.size();
    if (end >= pos + kChunkOverhead && looks_like(f + end - 8, "IEND")) end -= kChunkOverhead;
    auto chunk_starts_at = [&](std::uint64_t at) {
        return at == end || (at + 8 <= end &&
                             (looks_like(f + at + 4, "IDAT") || looks_like(f + at + 4, "IEND")));
    };
    Bytes stream;
    if (end > pos) stream.reserve(end - pos);
    while (pos + kChunkOverhead <= end && !looks_like(f + pos + 4, "IEND")) {
        const std::size_t room = end - pos - kChunkOverhead;
        std::size_t length = std::min(kIdatChunkBytes, room);  // when nothing confirms a length
        for (std::uint64_t candidate :
             {std::uint64_t{be32(f + pos)}, std::uint64_t{kIdatChunkBytes}, std::uint64_t{room}}) {
            if (candidate <= room && chunk_starts_at(pos + kChunkOverhead + candidate)) {
                length = static_cast<std::size_t>(candidate);
                break;
            }
        }
        stream.insert(stream.end(), f + pos + 8, f + pos + 8 + length);
        pos += kChunkOverhead + length;
    }
    return stream;
}

struct BlockHeader {
    std::uint8_t kind = 0;  // BFINAL and BTYPE bits; 0 or 1 for a stored block
    std::size_t len = 0;
    std::size_t nlen_complement = 0;  // ~NLEN, equal to LEN when both are intact
    bool intact() const { return len == nlen_complement; }
};

class BlockWalker {
  public:
    explicit BlockWalker(const Bytes& stream) : stream_(stream) {}

    bool has_header(std::size_t at) const { return at + kBlockHeader <= stream_.size(); }

    BlockHeader header(std::size_t at) const {
        const std::uint8_t* p = stream_.data() + at;
        return {p[0], std::size_t{p[1]} | (std::size_t{p[2]} << 8),
                (~(std::size_t{p[3]} | (std::size_t{p[4]} << 8))) & 0xffff};
    }

    // Length of the block whose header stands at `at`, `remaining` raw bytes being
    // still to come. LEN and NLEN that agree are taken as they are (one changed byte
    // cannot keep them agreeing); otherwise the candidate wins after which the next
    // block header, or the stream's end, looks best.
    std::size_t block_length(std::size_t at, std::uint64_t remaining) {
        const BlockHeader h = header(at);
        if (h.intact() && h.len <= remaining) {
            if (h.len > 0 && h.len < remaining) usual_ = h.len;
            return h.len;
        }
        const std::size_t last =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kMaxStoredBlock));
        std::size_t best = 0;
        int best_score = 0;
        for (std::size_t candidate : {h.len, h.nlen_complement, usual_, last}) {
            if (candidate == 0 || candidate > remaining) continue;
            const int score =
                next_header_score(at + kBlockHeader + candidate, remaining - candidate, candidate);
            if (score > best_score) {
                best = candidate;
                best_score = score;
            }
        }
        if (best_score < 2) throw Error(kNotStored);
        return best;
    }

  private:
    // 3: an intact stored block header, or the stream's end after the last block;
    // 2: a header with one damaged part whose other parts fit; below: no header.
    int next_header_score(std::size_t at, std::uint64_t remaining, std::size_t length) const {
        if (remaining == 0) {
            // The Adler-32, possibly after an empty final block.
            const bool empty_block = has_header(at) && header(at).intact() && header(at).len == 0;
            const std::size_t end = at + (empty_block ? kBlockHeader : 0) + kAdler32;
            return end == stream_.size() ? 3 : 0;
        }
        if (!has_header(at)) return 0;
        const BlockHeader h = header(at);
        const bool kind_fits = h.kind <= 1;
        if (h.intact() && h.len <= remaining) return kind_fits ? 3 : 2;
        auto known = [&](std::size_t size) {
            return size > 0 && (size == usual_ || size == length || size == remaining);
        };
        return int{kind_fits} + int{known(h.len) || known(h.nlen_complement)};
    }

    const Bytes& stream_;
    std::size_t usual_ = 0;  // the size of the last intact block before the final one
};

// Copies `n` bytes of the filtered image data, starting at offset `raw` of it, to
// their pixel positions; the filter byte that leads each row is skipped.
void place(const std::uint8_t* src, std::size_t n, std::uint64_t raw, std::size_t stride,
           std::uint8_t* pixels) {
    const std::uint64_t row_bytes = std::uint64_t{stride} + 1;
    while (n > 0) {
        const std::uint64_t row = raw / row_bytes;
        const std::uint64_t column = raw % row_bytes;
        if (column == 0) {
            ++src;
            --n;
            ++raw;
            continue;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, row_bytes - column));
        std::memcpy(pixels + row * stride + column - 1, src, take);
        src += take;
        n -= take;
        raw += take;
    }
}

}  // namespace

Bytes rebuild_stored_pixels(ByteView file, std::size_t first_image_chunk, std::uint32_t width,
                            std::uint32_t height) {
    const std::size_t stride = std::size_t{width} * 3;
    // Stored blocks hold the filtered rows as they are, so the file is larger.
    if (width == 0 || height == 0 ||
        !product_within(file.size(), {std::uint64_t{stride} + 1, height})) {
        throw Error(kNotStored);
    }
    const std::uint64_t raw_size = (std::uint64_t{stride} + 1) * height;
    const Bytes stream = collect_image_data(file, first_image_chunk);
    if (stream.size() < kZlibHeader + kBlockHeader) throw Error(kNotStored);

    Bytes pixels;
    pixels.resize(static_cast<std::size_t>(std::uint64_t{stride} * height));
    std::memset(pixels.data(), 0, pixels.size());
    BlockWalker walker(stream);
    std::size_t at = kZlibHeader;  // the zlib header is never needed
    std::uint64_t raw = 0;
    while (raw < raw_size && walker.has_header(at)) {
        std::size_t length = 0;
        try {
            length = walker.block_length(at, raw_size - raw);
        } catch (const Error&) {
            // Lost in the first block: not this layout. Lost later: the bytes not
            // placed stay 0 and the parity decides.
            if (raw == 0) throw;
            break;
        }
        const std::size_t data = at + kBlockHeader;
        // A stream cut short leaves the missing bytes 0.
        place(stream.data() + data, std::min(length, stream.size() - data), raw, stride,
              pixels.data());
        raw += length;
        at = data + length;
    }
    return pixels;
}

}  // namespace quorb
