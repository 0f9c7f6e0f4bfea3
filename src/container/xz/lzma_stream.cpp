/*
 * Turns liblzma return codes into English texts and throws them as Error. The texts are string
 * literals, so the pointer returned stays valid for the whole run.
 */
#include "container/xz/lzma_stream.hpp"

#include "support/error.hpp"

namespace quorb {

const char* lzma_message(lzma_ret code) {
    switch (code) {
        case LZMA_MEM_ERROR:
            return "Unable to allocate memory";
        case LZMA_MEMLIMIT_ERROR:
            return "Memory usage limit exceeded";
        case LZMA_FORMAT_ERROR:
            return "Input format not supported by decoder";
        case LZMA_OPTIONS_ERROR:
            return "Invalid or unsupported options";
        case LZMA_DATA_ERROR:
            return "Corrupt input data";
        case LZMA_BUF_ERROR:
            return "Compressed data ended before the end-of-stream marker was reached";
        case LZMA_UNSUPPORTED_CHECK:
            return "Unsupported integrity check";
        case LZMA_PROG_ERROR:
            return "Internal error in the xz library";
        // LZMA_OK and LZMA_STREAM_END land here too, so callers rule those out before they throw.
        default:
            return "Unknown xz error";
    }
}

void throw_lzma_error(lzma_ret code) {
    throw Error(lzma_message(code));
}

}  // namespace quorb
