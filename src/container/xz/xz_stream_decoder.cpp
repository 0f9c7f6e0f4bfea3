/*
 * Drives liblzma's format-detecting decoder through one fixed output buffer, which each decode()
 * call fills from its start. The liblzma state carries over between calls, so input and output may
 * be cut anywhere.
 */
#include "container/xz/xz_stream_decoder.hpp"

#include "support/error.hpp"

namespace quorb {
namespace {

constexpr std::size_t kOutputBufferBytes = std::size_t{1} << 20;

}  // namespace

OutputLimit output_limit(std::uint64_t max_output) {
    return {max_output, "The compressed data expands to more than " + std::to_string(max_output) +
                            " bytes, more than its size allows"};
}

XzStreamDecoder::XzStreamDecoder(OutputLimit limit)
    : limit_(std::move(limit)), buffer_(kOutputBufferBytes) {
    const lzma_ret ret = lzma_auto_decoder(&stream_.strm, kXzDecoderMemoryLimit, 0);
    if (ret != LZMA_OK) throw_lzma_error(ret);
}

ByteView XzStreamDecoder::decode(ByteView& in, bool last) {
    if (ended_) return {};
    lzma_stream& s = stream_.strm;
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = buffer_.data();
    s.avail_out = buffer_.size();
    for (;;) {
        const lzma_ret ret = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            ended_ = true;
            break;
        }
        if (ret != LZMA_OK) throw_lzma_error(ret);
        // With `last` the loop goes on without input, so that liblzma either ends the stream or
        // reports a truncated one as LZMA_BUF_ERROR.
        if (s.avail_out == 0 || (!last && s.avail_in == 0)) break;
    }
    in = in.subspan(in.size() - s.avail_in);
    // total_out counts the whole stream, not this call. Output past the limit reaches the buffer
    // but is not returned.
    if (s.total_out > limit_.bytes) throw Error(limit_.refusal);
    return ByteView(buffer_.data(), buffer_.size() - s.avail_out);
}

}  // namespace quorb
