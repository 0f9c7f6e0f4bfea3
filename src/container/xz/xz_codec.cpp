/*
 * Compresses a whole buffer in one call by running an XzStreamWriter whose sink appends to the
 * caller's buffer.
 */
#include "container/xz/xz_codec.hpp"

#include "container/xz/xz_stream_writer.hpp"

namespace quorb {

std::size_t xz_compressed_bound(std::size_t size) {
    // For 1 MiB of input: 1048576 + 2048 + 65536 = 1116160 bytes.
    return size + size / 512 + (64u << 10);
}

void xz_compress_into(ByteView data, Bytes& out) {
    out.reserve(out.size() + xz_compressed_bound(data.size()));
    XzStreamWriter writer(
        [&out](ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    writer.write(data);
    writer.finish();
}

Bytes xz_compress(ByteView data) {
    Bytes out;
    xz_compress_into(data, out);
    return out;
}

}  // namespace quorb
