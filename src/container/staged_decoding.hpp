#pragma once
// The protected bytes of a container on their way to the payload, in stages that
// overlap: the caller's thread reads the pixels, a second thread checks and corrects the
// parity, a third takes the compressed stream's digest and a fourth decompresses it into
// the sink. Fixed buffers pass between them in rings (buffer_ring.hpp), so memory does
// not grow with the container, and no buffer is copied from one stage to the next.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "container/payload_sink.hpp"
#include "container/pixel_source.hpp"
#include "support/progress.hpp"

namespace quorb {

// A reading's outcome. Failures of the container are kept rather than thrown, so that the
// reader decides which one it reports; the sink's own failures and Cancelled are thrown.
struct StagedReading {
    std::string compressed_sha256;  // set when `digest_taken`
    std::uint64_t data_length = 0;  // payload bytes delivered
    std::size_t corrected_blocks = 0;
    bool digest_taken = false;
    std::exception_ptr failure;        // the parity or the decompressor met damage
    std::exception_ptr image_failure;  // the file does not read as a PNG image
};

// What becomes of the parity of a protected container's bytes: each codeword is checked
// and corrected, or the parity is dropped unchecked for a reader that checks the
// compressed stream's digest instead.
enum class ParityUse { check, drop };

// From the first `protected_bytes` pixel bytes of `source` to `sink`, whose write() is
// called from one thread at a time, in order (not the caller's). `path` names the file in
// errors. Progress is reported and the source read on the caller's thread.
//
// The order of the failures is that of one pass front to back: an image that does not
// read wins over everything but the sink's own failures in the bytes before it; after a
// parity failure the image is still read to its end; a decompression failure is kept
// and the stream still hashed to its end.
StagedReading decode_in_stages(PixelSource& source, std::size_t protected_bytes, bool parity,
                               PayloadSink& sink, const Progress& progress,
                               const std::filesystem::path& path, ParityUse use = ParityUse::check);

}  // namespace quorb
