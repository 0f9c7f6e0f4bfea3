#pragma once
// The container read as a stream: PNG rows, protected bytes, parity decoding, the
// compressed stream and its decompression pass fixed-size buffers, and the payload
// goes to a sink front to back, so memory does not grow with the container.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "container/payload_sink.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

struct StreamedContainer {
    Json record;
    std::string compressed_sha256;  // of the compressed stream actually read
    std::uint64_t data_length = 0;  // payload bytes delivered
    std::size_t corrected_blocks = 0;
    bool image_rebuilt = false;
};

// Reads the container at `png_path` front to back and hands its payload to `sink`.
// The digest warning line goes to `out`. When the normal reading fails (the image does
// not decode, or the parity or the decompressor meets damage it cannot get past), the
// salvage reader reads it again, with sink.restart() before the second reading.
StreamedContainer stream_binary_from_png(const std::filesystem::path& png_path, PayloadSink& sink,
                                         std::ostream& out, const Progress& progress = {});

}  // namespace quorb
