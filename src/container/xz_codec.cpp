#include "container/xz_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <isa-l/crc64.h>

#include "container/lzma_stream.hpp"
#include "container/xz_stream_decoder.hpp"
#include "container/xz_stream_writer.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"
#include "support/huge_pages.hpp"

namespace quorb {
namespace {

constexpr std::uint32_t kPreset = 6;
// Below this size the standard encoder is fast enough and its stream is the
// reference one, byte for byte.
constexpr std::size_t kChunkedFrom = 1u << 20;
constexpr std::uint64_t kIndexMemoryLimit = 64ull << 20;

std::size_t grown(std::size_t size) {
    return size + size / 2 + (1u << 20);
}

// What the tail of an xz stream says about it, when it ends with a readable
// footer and index.
struct XzTail {
    std::uint64_t uncompressed_size = 0;
    // Set for a stream of one block with a CRC64 check: the stored check value,
    // which sits right before the index.
    std::optional<std::uint64_t> crc64;
};

// The smallest xz stream: header, an empty index and footer. Anything shorter has no
// tail to read.
constexpr std::uint64_t kSmallestStream = 2 * LZMA_STREAM_HEADER_SIZE + 8;
// Each block of a stream with a CRC64 check ends in its 8-byte check value.
constexpr std::uint64_t kCrc64Bytes = 8;

// Offset of the index in a stream of `stream_size` bytes whose footer declares
// `backward_size` bytes of index: the index must end where the footer begins and leave
// room for the stream header and one block's check value before it.
std::optional<std::uint64_t> index_offset(std::uint64_t stream_size, std::uint64_t backward_size) {
    const std::optional<std::uint64_t> footer_start =
        checked_sub(stream_size, LZMA_STREAM_HEADER_SIZE);
    if (!footer_start) return std::nullopt;
    const std::optional<std::uint64_t> start = checked_sub(*footer_start, backward_size);
    if (!start || *start < LZMA_STREAM_HEADER_SIZE + kCrc64Bytes) return std::nullopt;
    return start;
}

std::optional<XzTail> read_tail(ByteView stream) {
    if (stream.size() < kSmallestStream) return std::nullopt;
    lzma_stream_flags header, footer;
    const std::uint8_t* footer_start = stream.data() + stream.size() - LZMA_STREAM_HEADER_SIZE;
    if (lzma_stream_header_decode(&header, stream.data()) != LZMA_OK ||
        lzma_stream_footer_decode(&footer, footer_start) != LZMA_OK ||
        lzma_stream_flags_compare(&header, &footer) != LZMA_OK) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> index_at = index_offset(stream.size(), footer.backward_size);
    if (!index_at) return std::nullopt;
    const std::uint8_t* index_start = stream.data() + *index_at;
    lzma_index* index = nullptr;
    std::uint64_t memlimit = kIndexMemoryLimit;
    std::size_t pos = 0;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, index_start, &pos,
                                 footer.backward_size) != LZMA_OK) {
        return std::nullopt;
    }
    XzTail tail;
    tail.uncompressed_size = lzma_index_uncompressed_size(index);
    if (lzma_index_block_count(index) == 1 && footer.check == LZMA_CHECK_CRC64) {
        std::uint64_t crc = 0;
        for (int i = 7; i >= 0; --i) crc = (crc << 8) | index_start[i - 8];
        tail.crc64 = crc;
    }
    lzma_index_end(index, nullptr);
    return tail;
}

// Feeds all of `in` and appends the output to `out`, starting with `room` bytes of
// space and growing as needed; `out` ends at the last byte produced. Output beyond
// `limit` is refused as it arrives, before it is all held.
void run_to_end(LzmaStream& stream, ByteView in, Bytes& out, std::size_t room,
                const OutputLimit& limit = {}) {
    const std::size_t start = out.size();
    // One byte past the limit tells a stream that ends exactly at it from a longer one.
    const std::uint64_t cap = checked_add(limit.bytes, 1).value_or(limit.bytes);
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, cap));
    out.resize(start + room);
    stream.strm.next_in = in.data();
    stream.strm.avail_in = in.size();
    stream.strm.next_out = out.data() + start;
    stream.strm.avail_out = room;
    for (;;) {
        const lzma_ret ret = lzma_code(&stream.strm, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) throw_lzma_error(ret);
        if (stream.strm.avail_out == 0) {
            const std::size_t used = out.size();
            if (used - start >= cap) throw Error(limit.refusal);
            out.resize(start +
                       static_cast<std::size_t>(std::min<std::uint64_t>(grown(used - start), cap)));
            stream.strm.next_out = out.data() + used;
            stream.strm.avail_out = out.size() - used;
        }
    }
    out.resize(out.size() - stream.strm.avail_out);
    if (out.size() - start > limit.bytes) throw Error(limit.refusal);
}

}  // namespace

std::size_t xz_compressed_bound(std::size_t size) {
    return size + size / 512 + (64u << 10);
}

void xz_compress_into(ByteView data, Bytes& out) {
    if (data.size() >= kChunkedFrom) {
        out.reserve(out.size() + xz_compressed_bound(data.size()));
        XzStreamWriter writer(
            [&out](ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
        writer.write(data);
        writer.finish();
        return;
    }
    LzmaStream stream;
    const lzma_ret ret = lzma_easy_encoder(&stream.strm, kPreset, LZMA_CHECK_CRC64);
    if (ret != LZMA_OK) throw_lzma_error(ret);
    run_to_end(stream, data, out, xz_compressed_bound(data.size()));
}

Bytes xz_compress(ByteView data) {
    Bytes out;
    xz_compress_into(data, out);
    return out;
}

Bytes xz_decompress(ByteView compressed, std::uint64_t max_output) {
    const OutputLimit limit = output_limit(max_output, true);
    // With a trustworthy size the output buffer is allocated once; a claimed size
    // is only believed up to a bound, beyond which the buffer grows as data arrives.
    const std::optional<XzTail> tail = read_tail(compressed);
    if (tail && tail->uncompressed_size > limit.bytes) throw Error(limit.refusal);
    const std::size_t plausible = compressed.size() * 8 + (1u << 20);
    std::size_t initial = compressed.size() + compressed.size() / 8 + 4096;
    if (tail) {
        initial =
            static_cast<std::size_t>(std::min<std::uint64_t>(tail->uncompressed_size, plausible)) +
            1;
    }
    // liblzma's own CRC64 is several times slower than ISA-L's; a one-block stream
    // is checked here instead, against the same stored value.
    const bool own_check = tail && tail->crc64;
    LzmaStream stream;
    const lzma_ret ret =
        lzma_auto_decoder(&stream.strm, kXzDecoderMemoryLimit, own_check ? LZMA_IGNORE_CHECK : 0);
    if (ret != LZMA_OK) throw_lzma_error(ret);
    const auto room = static_cast<std::size_t>(
        std::min<std::uint64_t>(initial, checked_add(limit.bytes, 1).value_or(limit.bytes)));
    Bytes out;
    out.reserve(room);
    prefer_huge_pages(out);
    run_to_end(stream, compressed, out, room, limit);
    if (own_check && crc64_ecma_refl(0, out.data(), out.size()) != *tail->crc64) {
        throw_lzma_error(LZMA_DATA_ERROR);
    }
    return out;
}

}  // namespace quorb
