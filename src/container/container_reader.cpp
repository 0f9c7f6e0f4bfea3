#include "container/container_reader.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <optional>
#include <utility>

#include "container/container_format.hpp"
#include "container/container_health.hpp"
#include "container/container_pixels.hpp"
#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "container/record_recovery.hpp"
#include "container/staged_decoding.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "support/error.hpp"
#include "support/memory_exhaustion.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// One reading's outcome. Failures are kept rather than thrown, so that the digest
// warning of the reading finally reported can be printed ahead of its failure.
struct Reading {
    StreamedContainer container;
    bool digest_taken = false;
    bool chunks_intact = false;        // every chunk read had the CRC-32 of its bytes
    std::exception_ptr failure;        // the parity or the decompressor met damage
    std::exception_ptr image_failure;  // the file does not read as a PNG image
};

Reading image_failed() {
    Reading reading;
    reading.image_failure = std::current_exception();
    return reading;
}

Reading decode_protected(PixelSource& source, std::size_t protected_bytes, ContainerRecord record,
                         PayloadSink& sink, const Progress& progress, const fs::path& path,
                         ParityUse use = ParityUse::check) {
    const bool parity = record.version().parity;
    StagedReading staged =
        decode_in_stages(source, protected_bytes, parity, sink, progress, path, use);
    Reading reading;
    reading.image_failure = staged.image_failure;
    if (reading.image_failure) return reading;
    reading.failure = staged.failure;
    reading.digest_taken = staged.digest_taken;
    reading.container.record = std::move(record);
    reading.container.compressed_sha256 = std::move(staged.compressed_sha256);
    reading.container.data_length = staged.data_length;
    reading.container.corrected_blocks = staged.corrected_blocks;
    return reading;
}

Reading decode_held(ProtectedData data, PayloadSink& sink, const Progress& progress,
                    const fs::path& path, ParityUse use = ParityUse::check) {
    const std::size_t length = data.protected_bytes.size();
    const std::unique_ptr<PixelSource> source = held_pixels(std::move(data.protected_bytes));
    return decode_protected(*source, length, std::move(data.record), sink, progress, path, use);
}

// Interlaced images, and records after the image data, need the image whole. Only
// files the writer did not make take this path (an image saved again interlaced, or with
// its record moved behind the image data), and it holds the decoded image: width x
// height x 3 bytes, about the file's size for a container, plus a row pointer per row.
Reading whole_image_reading(const fs::path& path, PayloadSink& sink, const Progress& progress,
                            ParityUse use, MissingRecord missing) {
    std::optional<DecodedPng> image;
    try {
        image = read_png_rgb(path, PNG_METADATA_KEY, progress, container_image_check(path));
    } catch (const Error&) {
        return image_failed();
    }
    const bool intact = image->crc_mismatches == 0;
    std::optional<Json> recovered;
    if (!image->text && missing == MissingRecord::recover) {
        recovered = recover_record_of_file(path);
        if (recovered) image->text = to_record_line(*recovered);
    }
    Reading reading =
        decode_held(protected_data_of(std::move(*image), path), sink, progress, path, use);
    reading.chunks_intact = intact;
    reading.container.record_recovered = recovered.has_value();
    return reading;
}

// `png`: the file as the caller opened it already, or nothing, and then it is opened here.
Reading normal_reading(const fs::path& path, PayloadSink& sink, const Progress& progress,
                       ParityUse use, MissingRecord missing, std::optional<PngRowReader>& png) {
    if (!png) {
        try {
            png.emplace(path, PNG_METADATA_KEY, container_image_check(path));
        } catch (const Error&) {
            return image_failed();
        }
    }
    std::optional<Json> recovered;
    if (png->row_by_row() && !png->text() && missing == MissingRecord::recover) {
        try {
            recovered = recover_record_of_file(path);
        } catch (const Error& e) {
            if (e.kind() == ErrorKind::not_a_container) throw;
            return image_failed();
        }
        // An image whose first pixels hold no container stream is none: a photo is not
        // decoded whole only to find that it has no record.
        if (!recovered) record_of_text(std::nullopt, path);
    }
    if (!png->row_by_row() || (!png->text() && !recovered)) {
        png.reset();
        return whole_image_reading(path, sink, progress, use, missing);
    }
    RowSource source(*png, progress);
    ContainerRecord record;
    std::size_t length = 0;
    try {
        record = recovered ? ContainerRecord(*recovered) : record_of_text(png->text(), path);
        const std::uint64_t pixels = std::uint64_t{png->width()} * 3 * png->height();
        length =
            static_cast<std::size_t>(std::min<std::uint64_t>(record.protected_length(), pixels));
        (void)record.version();
    } catch (const Error&) {
        // A whole-image read meets a damaged image before it judges the record.
        try {
            source.finish();
        } catch (const Error&) {
            return image_failed();
        }
        throw;
    }
    Reading reading =
        decode_protected(source, length, std::move(record), sink, progress, path, use);
    reading.chunks_intact = png->crc_mismatches() == 0;
    reading.container.record_recovered = recovered.has_value();
    return reading;
}

Reading normal_reading(const fs::path& path, PayloadSink& sink, const Progress& progress,
                       ParityUse use = ParityUse::check,
                       MissingRecord missing = MissingRecord::refuse) {
    std::optional<PngRowReader> png;
    return normal_reading(path, sink, progress, use, missing, png);
}

// The record ahead of the image data of `png`, as read_png_metadata() reads it.
ContainerRecord record_ahead_of_rows(const PngRowReader& png, const fs::path& path) {
    if (!png.text()) throw Error("PNGメタデータが見つかりません");
    return ContainerRecord(parse_record(*png.text(), path));
}

// A reading that drops the parity unchecked, kept when it went through, every chunk of
// the file had its CRC-32 and the compressed stream it read is the one the record's
// digest names: then no codeword had damage, in its data (the digest) or in its parity
// (the CRCs). Otherwise (damage may also have misled the sink) the caller reads again.
std::optional<Reading> reading_by_digest(const fs::path& path, PayloadSink& sink,
                                         const Progress& progress, const ContainerRecord* looked) {
    // Without a record looked at, the reading's own opening of the file gives the record
    // that decides; where the file does not open so, the chunks ahead of the image do.
    std::optional<PngRowReader> png;
    try {
        std::optional<ContainerRecord> record;
        if (looked) {
            record = *looked;
        } else {
            try {
                png.emplace(path, PNG_METADATA_KEY, container_image_check(path));
            } catch (const std::exception&) {
            }
            record = png ? record_ahead_of_rows(*png, path) : read_container_record(path);
        }
        if (record->compressed_sha256().empty() || !record->version().parity) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;  // the full reading reports it
    }
    try {
        Reading reading =
            normal_reading(path, sink, progress, ParityUse::drop, MissingRecord::refuse, png);
        if (!reading.image_failure && !reading.failure && reading.digest_taken &&
            reading.chunks_intact &&
            reading.container.record.compressed_sha256() == reading.container.compressed_sha256) {
            return reading;
        }
    } catch (const Error&) {
        // Damage may have misled the decompressor or the sink: the checked reading decides.
    }
    progress.cancellation.throw_if_requested();
    sink.restart();
    return std::nullopt;
}

// Reads the container normally; when the image does not decode, or the parity or the
// decompressor finds damage it cannot get past, reads it again with the salvage
// reader, whose pixels keep a damaged header or filter byte from spreading. When the
// salvage reader cannot read the file, the normal reading's failure stands. The
// second reading holds what salvaged_protected_data() holds (png_salvage.hpp).
Reading read_stream(const fs::path& path, PayloadSink& sink, const Progress& progress,
                    ParityCheck check, MissingRecord missing, const ContainerRecord* looked) {
    if (check == ParityCheck::when_digest_differs) {
        if (std::optional<Reading> trusted = reading_by_digest(path, sink, progress, looked)) {
            return std::move(*trusted);
        }
    }
    Reading reading = normal_reading(path, sink, progress, ParityUse::check, missing);
    reading.container.chunks_damaged = !reading.chunks_intact;
    if (!reading.image_failure && !reading.failure) return reading;
    progress.cancellation.throw_if_requested();
    if (std::optional<ProtectedData> salvaged = salvaged_protected_data(path)) {
        sink.restart();
        Reading rebuilt = decode_held(std::move(*salvaged), sink, progress, path);
        rebuilt.container.image_rebuilt = true;
        return rebuilt;
    }
    if (reading.image_failure) std::rethrow_exception(reading.image_failure);
    return reading;
}

bool starts_as_jpeg(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<char, 3> start{};
    return file.read(start.data(), start.size()) && static_cast<std::uint8_t>(start[0]) == 0xFF &&
           static_cast<std::uint8_t>(start[1]) == 0xD8 &&
           static_cast<std::uint8_t>(start[2]) == 0xFF;
}

// A container converted to a lossy format (JPEG), or converted so and back, has lost its
// pixels: said as such rather than as damage or as no container. `damaged`: the reading
// met damage it could not repair, which a survey tells from a conversion.
void refuse_lossy_conversion(const fs::path& path, const Error& failure, bool damaged,
                             const Progress& progress) {
    bool converted = false;
    if (!damaged) {
        converted = failure.kind() == ErrorKind::not_a_container && starts_as_jpeg(path);
    } else {
        const std::optional<ContainerHealth> health = health_after_failure(path, progress);
        converted = health && health->changed_throughout();
    }
    if (!converted) return;
    std::throw_with_nested(
        Error(file_failure_text("Cannot read", path_to_utf8(path),
                                "the image was converted to a lossy format (such as JPEG), "
                                "which changed its pixels; the container cannot be recovered"),
              ErrorKind::not_a_container));
}

// The payload bytes the first codeword of `png`, read from its first row, holds behind
// the stored piece's header the xz stage starts a large stream with; nullopt where it
// does not start so.
std::optional<Bytes> stored_first_codeword(PngRowReader& png) {
    const Bytes start = xz_large_stream_start();
    const std::size_t data_at = start.size() + 3;  // behind the first piece's header
    if (!png.row_by_row() || std::uint64_t{png.width()} * 3 * png.height() < rs::kDataBytes) {
        return std::nullopt;
    }
    const Progress quiet;
    RowSource rows(png, quiet);
    Bytes first(rs::kDataBytes + rows.slack());
    for (std::size_t filled = 0; filled < rs::kDataBytes;) {
        filled += rows.read_some(first.data() + filled, rs::kDataBytes - filled);
    }
    const auto header = xz_stored_piece_header(0, kXzPieceBytes);
    if (!std::equal(start.begin(), start.end(), first.begin()) ||
        !std::equal(header.begin(), header.end(), first.begin() + start.size())) {
        return std::nullopt;
    }
    return Bytes(first.begin() + data_at, first.begin() + rs::kDataBytes);
}

}  // namespace

LookedContainer look_into_container(const fs::path& png_path) {
    LookedContainer found;
    try {
        PngRowReader png(png_path, PNG_METADATA_KEY, container_image_check(png_path));
        if (!png.text()) return found;  // read_png_metadata() finds none either
        found.record = ContainerRecord(parse_record(*png.text(), png_path));
        try {
            if (found.record->version().parity) found.stored_start = stored_first_codeword(png);
        } catch (const Error&) {
        }
        return found;
    } catch (const std::exception&) {
        // The image does not read row by row as a container's: the record alone, as the
        // chunks ahead of the image data hold it.
    }
    try {
        found.record = read_container_record(png_path);
    } catch (const Error&) {
    }
    return found;
}

std::optional<Bytes> stored_payload_start(const fs::path& png_path, const ContainerRecord& record,
                                          std::size_t length) {
    try {
        if (!record.version().parity) return std::nullopt;
        PngRowReader png(png_path, PNG_METADATA_KEY, container_image_check(png_path));
        std::optional<Bytes> start = stored_first_codeword(png);
        if (!start || length > start->size()) return std::nullopt;
        start->resize(length);
        return start;
    } catch (const Error&) {
        return std::nullopt;
    }
}

StreamedContainer stream_binary_from_png(const fs::path& png_path, PayloadSink& sink,
                                         std::ostream& out, const Progress& progress,
                                         ParityCheck check, MissingRecord missing,
                                         const ContainerRecord* looked) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        Reading reading;
        try {
            reading = read_stream(png_path, sink, progress, check, missing, looked);
        } catch (const Error& e) {
            if (missing == MissingRecord::recover)
                refuse_lossy_conversion(png_path, e, false, progress);
            throw;
        }
        if (reading.digest_taken) {
            warn_on_compressed_digest_mismatch(reading.container.record,
                                               reading.container.compressed_sha256, out);
        }
        if (reading.failure) {
            try {
                std::rethrow_exception(reading.failure);
            } catch (const Error& e) {
                if (missing == MissingRecord::recover)
                    refuse_lossy_conversion(png_path, e, true, progress);
                throw;
            }
        }
        return std::move(reading.container);
    });
}

}  // namespace quorb
