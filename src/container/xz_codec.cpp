#include "container/xz_codec.hpp"

#include <algorithm>
#include <cstdint>

#include "container/lzma_stream.hpp"
#include "container/xz_stream_writer.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

constexpr std::uint32_t kPreset = 6;
// Below this size the standard encoder is fast enough and its stream is the
// reference one, byte for byte.
constexpr std::size_t kChunkedFrom = 1u << 20;

std::size_t grown(std::size_t size) {
    return size + size / 2 + (1u << 20);
}

// Feeds all of `in` and appends the output to `out`, starting with `room` bytes of
// space and growing as needed; `out` ends at the last byte produced.
void run_to_end(LzmaStream& stream, ByteView in, Bytes& out, std::size_t room) {
    const std::size_t start = out.size();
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
            out.resize(start + grown(used - start));
            stream.strm.next_out = out.data() + used;
            stream.strm.avail_out = out.size() - used;
        }
    }
    out.resize(out.size() - stream.strm.avail_out);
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

}  // namespace quorb
