#include "container/xz_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "container/lzma_stream.hpp"

namespace quorb {
namespace {

constexpr std::uint32_t kPreset = 6;
// Enough for every xz preset and any sane LZMA-alone dictionary; a hostile header
// asking for more fails with "Memory usage limit exceeded".
constexpr std::uint64_t kDecoderMemoryLimit = 256ull << 20;
constexpr std::uint64_t kIndexMemoryLimit = 64ull << 20;

std::size_t grown(std::size_t size) {
    return size + size / 2 + (1u << 20);
}

// The uncompressed size recorded in an xz stream's index, when the stream ends
// with a readable footer and index; nullopt otherwise.
std::optional<std::uint64_t> indexed_size(ByteView stream) {
    if (stream.size() < 2 * LZMA_STREAM_HEADER_SIZE) return std::nullopt;
    lzma_stream_flags footer;
    const std::uint8_t* footer_start = stream.data() + stream.size() - LZMA_STREAM_HEADER_SIZE;
    if (lzma_stream_footer_decode(&footer, footer_start) != LZMA_OK) return std::nullopt;
    if (footer.backward_size > stream.size() - 2 * LZMA_STREAM_HEADER_SIZE) return std::nullopt;
    const std::uint8_t* index_start = footer_start - footer.backward_size;
    lzma_index* index = nullptr;
    std::uint64_t memlimit = kIndexMemoryLimit;
    std::size_t pos = 0;
    if (lzma_index_buffer_decode(&index, &memlimit, nullptr, index_start, &pos,
                                 footer.backward_size) != LZMA_OK) {
        return std::nullopt;
    }
    const std::uint64_t size = lzma_index_uncompressed_size(index);
    lzma_index_end(index, nullptr);
    return size;
}

// Feeds all of `in` and collects the output in `out`, growing it as needed; `out`
// ends at the last byte produced.
void run_to_end(LzmaStream& stream, ByteView in, Bytes& out) {
    stream.strm.next_in = in.data();
    stream.strm.avail_in = in.size();
    stream.strm.next_out = out.data();
    stream.strm.avail_out = out.size();
    for (;;) {
        const lzma_ret ret = lzma_code(&stream.strm, LZMA_FINISH);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) throw_lzma_error(ret);
        if (stream.strm.avail_out == 0) {
            const std::size_t used = out.size();
            out.resize(grown(out.size()));
            stream.strm.next_out = out.data() + used;
            stream.strm.avail_out = out.size() - used;
        }
    }
    out.resize(out.size() - stream.strm.avail_out);
}

}  // namespace

Bytes xz_compress(ByteView data) {
    LzmaStream stream;
    const lzma_ret ret = lzma_easy_encoder(&stream.strm, kPreset, LZMA_CHECK_CRC64);
    if (ret != LZMA_OK) throw_lzma_error(ret);

    // Incompressible input grows by a few bytes per 64 KiB chunk; start just above that.
    Bytes out(data.size() + data.size() / 256 + 4096);
    run_to_end(stream, data, out);
    return out;
}

Bytes xz_decompress(ByteView compressed) {
    LzmaStream stream;
    const lzma_ret ret = lzma_auto_decoder(&stream.strm, kDecoderMemoryLimit, 0);
    if (ret != LZMA_OK) throw_lzma_error(ret);

    // With a trustworthy size the output buffer is allocated once; a claimed size
    // is only believed up to a bound, beyond which the buffer grows as data arrives.
    const std::size_t plausible = compressed.size() * 16 + (1u << 20);
    std::size_t initial = compressed.size() + compressed.size() / 8 + 4096;
    if (auto size = indexed_size(compressed)) {
        initial = static_cast<std::size_t>(std::min<std::uint64_t>(*size, plausible)) + 1;
    }
    Bytes out(initial);
    run_to_end(stream, compressed, out);
    return out;
}

}  // namespace quorb
