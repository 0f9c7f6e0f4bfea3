#pragma once
// The metadata record of a container whose text chunk was removed (image optimisers and
// sites that strip metadata do so), recovered from its pixels: the xz stream starts at
// the first pixel byte, and the parity layout and the stream's own footer delimit the
// protected and the compressed lengths. The digests cannot be recovered; the payload's
// authentication (and the stream's CRC64) vouch for what is read.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb {

// The pixel bytes a recovery looks at: the first ones and the last ones of the image.
struct PixelEnds {
    Bytes head;  // from the first pixel byte
    Bytes tail;  // up to the last one
    std::uint64_t tail_offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pixel bytes at both ends that a recovery needs, for an image `width` pixels wide.
std::size_t recovery_tail_bytes(std::uint32_t width);
inline constexpr std::size_t kRecoveryHeadBytes = 255;

// The record as the writer would have made it, without its digests and with an empty
// text_metadata; nullopt when the pixels hold no container stream.
std::optional<Json> recover_record(const PixelEnds& ends);

// The same, reading the image at `png_path` once (row by row where it can). Nullopt when
// the file is no container without its record.
std::optional<Json> recover_record_of_file(const std::filesystem::path& png_path);

// Whether the first pixel bytes nearly hold the xz stream's start, as they do after a
// lossy conversion of a container (JPEG): each byte near its value, not all of them exact.
bool nearly_container_start(ByteView head);

}  // namespace quorb
