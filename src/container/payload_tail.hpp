#pragma once
// The end of a container's payload, read without the rest: for a writer that replaces a
// container and wants only what its payload ends with. It works where the container has
// the layout this program's writer gives it — image data of stored deflate blocks, an xz
// stream of one block whose pieces are stored 64 KiB chunks, with at most a compressed
// run at its end, which starts with a dictionary reset. The offsets of the tail then
// follow from the lengths alone: the tail's codewords are read where they lie, checked
// and repaired by their parity, and its LZMA2 chunks decoded from there to the index.
// The bytes before the tail are neither read nor checked (the stream's digest and its
// CRC64, which cover them, are not compared).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "container/container_record.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

struct PayloadTail {
    ContainerRecord record;
    std::uint64_t payload_length = 0;
    Bytes bytes;  // the payload's last bytes.size() bytes
    std::size_t corrected_blocks = 0;
};

// The shortest tail, made of whole pieces, that holds the last `marker` of the payload at
// `png_path`, and no longer than `max_bytes`. Nullopt where the file does not have the
// layout, where its tail cannot be read that way (damage beyond the parity, a marker too
// far from the end) or where the file cannot be read: the caller then reads it whole,
// which reports what is wrong. Reports the phases of a whole reading over the part it
// reads to `progress`, and throws Cancelled when asked to stop.
std::optional<PayloadTail> read_payload_tail(const std::filesystem::path& png_path,
                                             std::string_view marker, std::size_t max_bytes,
                                             const Progress& progress = {});

}  // namespace quorb
