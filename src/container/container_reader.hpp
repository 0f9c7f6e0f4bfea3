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

// Same behaviour as load_binary_from_png (same errors, same digest warning line to
// `out`, same fallback to the salvage reader when the normal reading fails, with
// sink.restart() before the second reading), but the payload goes to `sink`.
StreamedContainer stream_binary_from_png(const std::filesystem::path& png_path, PayloadSink& sink,
                                         std::ostream& out, const Progress& progress = {});

// What a reading delivers, and where.
struct StreamTargets {
    PayloadSink* payload = nullptr;     // null: the compressed stream is not decompressed
    PayloadSink* compressed = nullptr;  // also gets the compressed stream, when set
    // Set when the payload sink holds all it gets in this buffer: the payload may then
    // take at most half of the machine's memory, and room for it is reserved up front.
    Bytes* held_payload = nullptr;
};

// The reading behind every container reader. The digest warning line goes to `out`
// when the payload is decompressed.
StreamedContainer read_container_stream(const std::filesystem::path& png_path,
                                        const StreamTargets& targets, std::ostream& out,
                                        const Progress& progress = {});

}  // namespace quorb
