#pragma once
// The container read as a stream: PNG rows, protected bytes, parity decoding, the
// compressed stream and its decompression pass fixed-size buffers, and the payload
// goes to a sink front to back, so memory does not grow with the container.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "container/container_pixels.hpp"
#include "container/container_record.hpp"
#include "container/payload_sink.hpp"
#include "container/staged_decoding.hpp"
#include "container/streamed_container.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

// How a reading takes a protected container's parity. `every_codeword`: each codeword is
// checked, and corrected where it is damaged. `when_digest_differs`: the first reading
// drops the parity unchecked and is kept when the compressed stream's digest is the
// record's and every chunk of the file has the CRC-32 of its bytes; else the container
// is read again as with `every_codeword`, which counts what it corrects. Only damage
// that keeps each chunk's CRC-32 (made on purpose) to parity bytes alone goes uncounted.
enum class ParityCheck { every_codeword, when_digest_differs };

// What a reading makes of an image without a record: refuses it as no container, or
// recovers the record from the pixels where they hold one (record_recovery.hpp).
enum class MissingRecord { refuse, recover };

// Reads the container at `png_path` front to back and hands its payload to `sink`.
// The digest warning line goes to `out`. When the normal reading fails (the image does
// not decode, or the parity or the decompressor meets damage it cannot get past), the
// salvage reader reads it again, with sink.restart() before the second reading.
// `looked`, when given, is the record a look at the file found just before (the
// caller's ContainerLook): `when_digest_differs` takes it to tell whether the first
// reading may drop the parity instead of opening the file for the record once more.
// Either way the reading judges the record the file holds as it reads it.
StreamedContainer stream_binary_from_png(const std::filesystem::path& png_path, PayloadSink& sink,
                                         std::ostream& out, const Progress& progress = {},
                                         ParityCheck check = ParityCheck::every_codeword,
                                         MissingRecord missing = MissingRecord::refuse,
                                         const ContainerRecord* looked = nullptr);

// The payload's first `length` bytes as the first codeword of the container at `png_path`
// holds them, read ahead of the reading and unchecked by the parity: where its compressed
// stream starts as the xz stage starts a large one, with a stored piece. Nullopt where it
// does not, or where the file does not read so; the reading alone decides.
std::optional<Bytes> stored_payload_start(const std::filesystem::path& png_path,
                                          const ContainerRecord& record, std::size_t length);

// What one opening of the container at `png_path` finds ahead of its reading: the record
// as read_png_metadata() reads it (nullopt where that fails), and, for a protected
// container, the payload bytes its first codeword holds as stored_payload_start() takes
// them (nullopt where it would give none).
struct LookedContainer {
    std::optional<ContainerRecord> record;
    std::optional<Bytes> stored_start;
};
LookedContainer look_into_container(const std::filesystem::path& png_path);

}  // namespace quorb
