#include "container/payload_tail.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "container/png/stored_image_access.hpp"
#include "container/xz/lzma_stream.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

constexpr std::uint64_t kPiece = kXzPieceBytes;
constexpr std::uint64_t kStoredPieceBytes = 3 + kPiece;
constexpr std::uint8_t kLzma2End = 0x00;
constexpr std::uint8_t kStoredWithReset = 0x01;
constexpr std::uint8_t kStored = 0x02;
constexpr std::uint8_t kCompressedWithReset = 0xe0;
// lc = 3, lp = 0, pb = 2, as (pb * 5 + lp) * 9 + lc.
constexpr std::uint8_t kPreset6Properties = 0x5d;
// The compressed stream read first from the end; each further try reads eight times as
// much, up to a bound that keeps a history far longer than usual within memory.
constexpr std::uint64_t kFirstWindow = std::uint64_t{256} << 10;
constexpr std::uint64_t kLastWindow = std::uint64_t{16} << 20;

// What the stream's footer and index say, and where its LZMA2 data lie.
struct StreamShape {
    std::uint64_t payload_length = 0;
    std::uint64_t lzma2_start = 0;  // the stream offset of the first piece's header
    std::uint64_t lzma2_end = 0;    // just past the end marker
};

// The compressed stream's bytes [from, length), read from the codewords that hold them
// and repaired by their parity.
struct StreamEnd {
    std::uint64_t from = 0;
    Bytes bytes;
    std::size_t corrected_blocks = 0;

    bool holds(std::uint64_t at, std::uint64_t size) const {
        return at >= from && at - from <= bytes.size() && bytes.size() - (at - from) >= size;
    }
    const std::uint8_t* at(std::uint64_t pos) const { return bytes.data() + (pos - from); }
};

// Codewords [first, last) of the `protected_length` protected bytes, the last one
// possibly shortened.
std::optional<StreamEnd> read_codewords(const StoredImageAccess& image,
                                        std::uint64_t protected_length, std::uint64_t first,
                                        std::uint64_t last) {
    const std::uint64_t start = first * rs::kCodewordBytes;
    const std::uint64_t stop = std::min(protected_length, last * rs::kCodewordBytes);
    if (start >= stop) return std::nullopt;
    Bytes codewords(static_cast<std::size_t>(stop - start));
    if (!image.read_pixels(start, codewords)) return std::nullopt;
    StreamEnd end;
    end.from = first * rs::kDataBytes;
    try {
        const std::size_t data =
            rs::decode_into(codewords.data(), codewords.size(), codewords.data(),
                            &end.corrected_blocks, static_cast<std::size_t>(first));
        codewords.resize(data);
    } catch (const Error&) {
        return std::nullopt;  // damage beyond the parity: the whole reading deals with it
    }
    end.bytes = std::move(codewords);
    return end;
}

// The footer and index at the stream's end, which must describe one block of this
// writer's stream start, and the stream start itself.
std::optional<StreamShape> stream_shape(const StreamEnd& end, std::uint64_t stream_length,
                                        ByteView stream_start) {
    if (!end.holds(stream_length - LZMA_STREAM_HEADER_SIZE, LZMA_STREAM_HEADER_SIZE)) {
        return std::nullopt;
    }
    lzma_stream_flags footer{};
    if (lzma_stream_footer_decode(&footer, end.at(stream_length - LZMA_STREAM_HEADER_SIZE)) !=
            LZMA_OK ||
        footer.check != LZMA_CHECK_CRC64 ||
        footer.backward_size > stream_length - 2 * LZMA_STREAM_HEADER_SIZE) {
        return std::nullopt;
    }
    const std::uint64_t index_at = stream_length - LZMA_STREAM_HEADER_SIZE - footer.backward_size;
    if (!end.holds(index_at, footer.backward_size)) return std::nullopt;
    lzma_index* raw_index = nullptr;
    std::uint64_t memlimit = std::uint64_t{1} << 20;
    std::size_t in_pos = 0;
    if (lzma_index_buffer_decode(&raw_index, &memlimit, nullptr, end.at(index_at), &in_pos,
                                 static_cast<std::size_t>(footer.backward_size)) != LZMA_OK) {
        return std::nullopt;
    }
    const std::unique_ptr<lzma_index, void (*)(lzma_index*)> index(
        raw_index, [](lzma_index* i) { lzma_index_end(i, nullptr); });
    if (lzma_index_block_count(index.get()) != 1) return std::nullopt;
    lzma_index_iter iter;
    lzma_index_iter_init(&iter, index.get());
    if (lzma_index_iter_next(&iter, LZMA_INDEX_ITER_BLOCK)) return std::nullopt;
    const std::uint64_t block_header = stream_start.size() - LZMA_STREAM_HEADER_SIZE;
    const std::uint64_t check = lzma_check_size(LZMA_CHECK_CRC64);
    if (iter.block.unpadded_size < block_header + check + 1 ||
        LZMA_STREAM_HEADER_SIZE + iter.block.total_size != index_at) {
        return std::nullopt;
    }
    StreamShape shape;
    shape.payload_length = iter.block.uncompressed_size;
    shape.lzma2_start = stream_start.size();
    shape.lzma2_end = LZMA_STREAM_HEADER_SIZE + iter.block.unpadded_size - check;
    if (shape.payload_length == 0) return std::nullopt;
    return shape;
}

// Decodes the LZMA2 data from a chunk that resets the dictionary to the end marker, which
// must end them exactly at `shape.lzma2_end` with `expected` bytes out.
std::optional<Bytes> decode_run(const StreamEnd& end, std::uint64_t at, const StreamShape& shape,
                                std::uint64_t expected) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 6)) return std::nullopt;
    const std::array<lzma_filter, 2> filters{
        {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
    LzmaStream decoder;
    if (lzma_raw_decoder(&decoder.strm, filters.data()) != LZMA_OK) return std::nullopt;
    Bytes out(static_cast<std::size_t>(expected) + 1);
    decoder.strm.next_in = end.at(at);
    decoder.strm.avail_in = static_cast<std::size_t>(shape.lzma2_end - at);
    decoder.strm.next_out = out.data();
    decoder.strm.avail_out = out.size();
    if (lzma_code(&decoder.strm, LZMA_FINISH) != LZMA_STREAM_END || decoder.strm.avail_in != 0 ||
        decoder.strm.total_out != expected) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(expected));
    return out;
}

bool is_stored_piece(const StreamEnd& end, std::uint64_t piece, std::uint64_t at,
                     std::size_t size) {
    if (!end.holds(at, 3)) return false;
    const auto header = xz_stored_piece_header(piece, size);
    return std::equal(header.begin(), header.end(), end.at(at));
}

// The payload's last region as the writer ends it: a stored last piece, or a compressed
// run from some piece on. Returns it with the index of its first piece.
std::optional<std::pair<std::uint64_t, Bytes>> last_region(const StreamEnd& end,
                                                           const StreamShape& shape,
                                                           std::uint64_t max_bytes) {
    const std::uint64_t last = (shape.payload_length - 1) / kPiece;
    const std::uint64_t last_size = shape.payload_length - last * kPiece;
    const std::uint64_t last_at = shape.lzma2_start + last * kStoredPieceBytes;
    if (last_at + 3 + last_size + 1 == shape.lzma2_end &&
        is_stored_piece(end, last, last_at, static_cast<std::size_t>(last_size)) &&
        *end.at(shape.lzma2_end - 1) == kLzma2End) {
        const std::uint8_t* data = end.at(last_at + 3);
        return std::pair{last, Bytes(data, data + last_size)};
    }
    // A compressed run starts with a dictionary reset: a compressed chunk with preset 6's
    // properties, or an uncompressed one where LZMA could not shrink the chunk.
    for (std::uint64_t piece = last + 1; piece-- > 0;) {
        const std::uint64_t at = shape.lzma2_start + piece * kStoredPieceBytes;
        const std::uint64_t expected = shape.payload_length - piece * kPiece;
        // Pieces the stream ends before are inside a compressed run.
        if (at + 6 > shape.lzma2_end) continue;
        if (expected > max_bytes || !end.holds(at, 6)) break;
        const std::uint8_t control = *end.at(at);
        const bool resets = control == kStoredWithReset || (control >= kCompressedWithReset &&
                                                            end.at(at)[5] == kPreset6Properties);
        if (!resets) continue;
        if (auto run = decode_run(end, at, shape, expected))
            return std::pair{piece, std::move(*run)};
    }
    return std::nullopt;
}

bool contains(ByteView bytes, std::string_view marker) {
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

enum class Outcome { found, needs_more, not_found };

// The tail from the stream end read: the last region, then stored pieces before it
// until one holds the marker.
Outcome tail_from(const StreamEnd& end, const StreamShape& shape, std::string_view marker,
                  std::uint64_t max_bytes, PayloadTail& tail) {
    auto region = last_region(end, shape, max_bytes);
    if (!region) {
        const std::uint64_t first_piece_at = shape.lzma2_start;
        return end.from > first_piece_at ? Outcome::needs_more : Outcome::not_found;
    }
    auto [first, bytes] = std::move(*region);
    if (contains(bytes, marker)) {
        tail.bytes = std::move(bytes);
        return Outcome::found;
    }
    // Stored pieces before it, each whole and in place: the bytes come straight from the
    // stream read. The marker may straddle two pieces.
    std::vector<const std::uint8_t*> before;
    std::size_t straddle = std::min(bytes.size(), marker.size() - 1);
    Bytes window;
    while (first > 0) {
        const std::uint64_t piece = first - 1;
        const std::uint64_t at = shape.lzma2_start + piece * kStoredPieceBytes;
        if (!end.holds(at, kStoredPieceBytes)) return Outcome::needs_more;
        if (!is_stored_piece(end, piece, at, kPiece)) return Outcome::not_found;
        if ((before.size() + 1) * kPiece + bytes.size() > max_bytes) return Outcome::not_found;
        const std::uint8_t* data = end.at(at + 3);
        before.push_back(data);
        first = piece;
        window.assign(data, data + kPiece);
        const std::uint8_t* next = before.size() > 1 ? before[before.size() - 2] : bytes.data();
        window.insert(window.end(), next, next + straddle);
        straddle = std::min<std::size_t>(kPiece, marker.size() - 1);
        if (contains(window, marker)) {
            Bytes all;
            all.reserve(before.size() * kPiece + bytes.size());
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                all.insert(all.end(), *it, *it + kPiece);
            }
            all.insert(all.end(), bytes.begin(), bytes.end());
            tail.bytes = std::move(all);
            return Outcome::found;
        }
    }
    return Outcome::not_found;
}

}  // namespace

std::optional<PayloadTail> read_payload_tail(const std::filesystem::path& png_path,
                                             std::string_view marker, std::size_t max_bytes,
                                             const Progress& progress) {
    if (marker.empty()) return std::nullopt;
    // One opening of the file serves the record and the pixels.
    const std::shared_ptr<std::FILE> file = open_shared_for_reading(png_path);
    if (!file) return std::nullopt;
    PayloadTail tail;
    std::uint64_t protected_length = 0;
    try {
        const std::optional<std::string> text =
            read_png_text_before_image(file.get(), png_path, PNG_METADATA_KEY);
        if (!text) return std::nullopt;
        tail.record = ContainerRecord(parse_record(*text, png_path));
        if (!tail.record.stored().is_object() || !tail.record.version().parity) return std::nullopt;
        protected_length = tail.record.protected_length();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The image must be the writer's for its protected length, as near square as it goes.
    std::optional<ImageSize> size;
    try {
        size = image_size_for(static_cast<std::size_t>(protected_length));
    } catch (const Error&) {
        return std::nullopt;
    }
    const auto image = StoredImageAccess::open(file, png_path);
    if (!image || image->width() != size->width || image->height() != size->height ||
        protected_length < rs::kParityBytes + 1) {
        return std::nullopt;
    }
    const std::uint64_t codewords =
        (protected_length + rs::kCodewordBytes - 1) / rs::kCodewordBytes;
    const std::uint64_t stream_length = protected_length - codewords * rs::kParityBytes;
    const Bytes stream_start = xz_large_stream_start();
    if (stream_length < stream_start.size() + 2 * LZMA_STREAM_HEADER_SIZE) return std::nullopt;

    // The stream must start as this writer starts it.
    const auto head = read_codewords(*image, protected_length, 0, 1);
    if (!head) return std::nullopt;
    const std::size_t corrected_at_head = head->corrected_blocks;
    if (head->bytes.size() < stream_start.size() ||
        !std::equal(stream_start.begin(), stream_start.end(), head->bytes.begin())) {
        return std::nullopt;
    }
    for (std::uint64_t window = kFirstWindow;; window *= 8) {
        const std::uint64_t from = stream_length > window ? stream_length - window : 0;
        const std::uint64_t first_codeword = from / rs::kDataBytes;
        // The phases of a whole reading, over the part read.
        const std::uint64_t image_bytes = protected_length - first_codeword * rs::kCodewordBytes;
        progress.step(phase::read_image, 0, image_bytes);
        const std::optional<StreamEnd> end =
            read_codewords(*image, protected_length, first_codeword, codewords);
        if (!end) return std::nullopt;
        progress.step(phase::read_image, image_bytes, image_bytes);
        progress.step(phase::decompress, 0, end->bytes.size());
        const auto shape = stream_shape(*end, stream_length, stream_start);
        if (!shape) return std::nullopt;
        switch (tail_from(*end, *shape, marker, max_bytes, tail)) {
            case Outcome::found:
                progress.step(phase::decompress, tail.bytes.size(), tail.bytes.size());
                tail.payload_length = shape->payload_length;
                // The first codeword counts once, also when the window reaches it.
                tail.corrected_blocks =
                    end->corrected_blocks + (first_codeword > 0 ? corrected_at_head : 0);
                return tail;
            case Outcome::not_found:
                return std::nullopt;
            case Outcome::needs_more:
                if (from == 0 || window >= kLastWindow) return std::nullopt;
                break;
        }
    }
}

}  // namespace quorb
