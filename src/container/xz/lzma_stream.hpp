#pragma once
// RAII owner of a liblzma stream and the error texts of liblzma's return codes.
#include <lzma.h>

namespace quorb {

struct LzmaStream {
    lzma_stream strm = LZMA_STREAM_INIT;
    LzmaStream() = default;
    ~LzmaStream() { lzma_end(&strm); }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
};

const char* lzma_message(lzma_ret code);

// Throws quorb::Error with lzma_message(code).
[[noreturn]] void throw_lzma_error(lzma_ret code);

}  // namespace quorb
