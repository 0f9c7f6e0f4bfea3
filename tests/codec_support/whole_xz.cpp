/*
 * Feeds a buffer to XzStreamDecoder in pieces and collects each chunk it returns.
 */
#include "codec_support/whole_xz.hpp"

#include <algorithm>

#include "container/xz/xz_stream_decoder.hpp"

namespace quorb {

Bytes xz_decompress(ByteView stream, std::uint64_t max_output, std::size_t piece) {
    XzStreamDecoder decoder(output_limit(max_output));
    Bytes out;
    auto keep = [&out](ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    while (!stream.empty() && !decoder.ended()) {
        ByteView in = stream.first(std::min(piece, stream.size()));
        stream = stream.subspan(in.size());
        // One call may leave part of the piece unread, so `in` is offered again until it is empty.
        do {
            keep(decoder.decode(in, false));
        } while (!decoder.ended() && !in.empty());
    }
    // With no input left, only the finish flag drives the decoder to its end.
    ByteView end;
    while (!decoder.ended()) keep(decoder.decode(end, true));
    return out;
}

}  // namespace quorb
