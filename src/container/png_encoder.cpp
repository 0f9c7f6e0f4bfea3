#include "container/png_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "container/compressed_stream.hpp"
#include "container/container_layout.hpp"
#include "container/container_writer.hpp"
#include "container/png_image.hpp"
#include "container/png_salvage.hpp"
#include "container/record_member.hpp"
#include "container/reed_solomon.hpp"
#include "container/xz_codec.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/huge_pages.hpp"
#include "support/memory_exhaustion.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr const char* kEncoderV1 = "Halvaren PNG";
constexpr const char* kEncoderV2 = "Halvaren PNG v2";
constexpr const char* kEncoderV3 = "Halvaren PNG v3";  // also in container_writer.cpp

std::size_t protected_length_of(const Json& record) {
    const auto it = record.find("protected_length");
    if (it == record.end()) throw Error("'protected_length'");
    if (it->is_number_unsigned()) return it->get<std::size_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return static_cast<std::size_t>(it->get<std::int64_t>());
    }
    throw Error("'protected_length' is not a non-negative integer: " +
                printable_text(to_record_line(*it)));
}

}  // namespace

namespace {

// Payload bytes handed to each pass at a time.
constexpr std::size_t kPassBuffer = std::size_t{1} << 20;

void feed(ByteView data, const std::function<void(ByteView)>& stage) {
    for (std::size_t pos = 0; pos < data.size(); pos += kPassBuffer) {
        stage(data.subspan(pos, std::min(kPassBuffer, data.size() - pos)));
    }
}

Json write_container(ByteView data, const fs::path& output_png, std::string_view text_metadata,
                     const Progress& progress) {
    ContainerDigests digests;
    std::uint64_t done = 0;
    feed(data, [&](ByteView piece) {
        progress.step(phase::compress, done, data.size());
        digests.write(piece);
        done += piece.size();
    });
    progress.step(phase::compress, data.size(), data.size());
    const Json record = container_record(digests.finish(), text_metadata);

    AtomicFileWriter writer(output_png);
    ContainerImageWriter image(writer.file(), output_png, record, progress);
    feed(data, [&](ByteView piece) { image.write(piece); });
    image.finish();
    writer.commit();
    return record;
}

}  // namespace

std::uint64_t max_data_length(std::uint64_t compressed_length) {
    return checked_add(compressed_length, MAX_EXPANSION_BYTES)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

Json save_binary_as_png(ByteView data, const fs::path& output_png, std::string_view text_metadata,
                        const Progress& progress) {
    return reporting_memory_exhaustion("Cannot write", output_png, [&] {
        return write_container(data, output_png, text_metadata, progress);
    });
}

namespace {

// The record's text as JSON; the JSON reader's message gets the file it concerns.
Json parse_record(const std::string& text, const fs::path& png_path) {
    try {
        return parse_json(text);
    } catch (const Error& e) {
        std::throw_with_nested(Error("Cannot read '" + path_to_utf8(png_path) +
                                     "': its metadata record is not valid JSON: " + e.what()));
    }
}

ProtectedData protected_data_of(DecodedPng image, const fs::path& png_path) {
    if (!image.text) throw Error("PNGメタデータが見つかりません");
    Json record = parse_record(*image.text, png_path);
    if (!record.is_object()) throw Error("PNG metadata is not a JSON object");
    const std::size_t length = protected_length_of(record);
    Bytes bytes = std::move(image.rgb);
    if (length < bytes.size()) bytes.resize(length);
    return {std::move(bytes), std::move(record)};
}

std::optional<ProtectedData> salvaged_protected_data(const fs::path& png_path) {
    try {
        return protected_data_of(salvage_png_rgb(png_path, PNG_METADATA_KEY), png_path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// One reading's way from protected bytes to the compressed stream and, when asked,
// the data. A failure is kept rather than thrown, so that the digest warning of the
// reading that is finally reported can be printed ahead of it.
struct StreamReading {
    LoadedContainer loaded;  // loaded.data holds the compressed stream until decompressed
    bool digest_taken = false;
    std::exception_ptr failure;
};

StreamReading decode_stream(ProtectedData protected_data, bool decompress, const Progress& progress,
                            const fs::path& png_path) {
    StreamReading reading;
    reading.loaded.record = std::move(protected_data.record);
    Bytes& stream = protected_data.protected_bytes;
    const std::string encoder = record_member_text(reading.loaded.record, "encoder");
    if (encoder != kEncoderV1 && encoder != kEncoderV2 && encoder != kEncoderV3) {
        throw Error("未対応のencoderです: " + printable_text(encoder));
    }
    try {
        if (encoder == kEncoderV3) {
            stream.resize(rs::decode_into(stream.data(), stream.size(), stream.data(),
                                          &reading.loaded.corrected_blocks));
        }
    } catch (const Error&) {
        reading.failure = std::current_exception();
        return reading;
    }
    if (!decompress) {
        reading.loaded.data = std::move(stream);
        return reading;
    }
    // The digest is taken on a second core while the stream decompresses.
    auto digest = std::async(std::launch::async, [&stream] { return sha256_hex(stream); });
    try {
        progress.step(phase::decompress, 0, stream.size());
        reading.loaded.data = xz_decompress(stream, max_data_length(stream.size()));
        progress.step(phase::decompress, stream.size(), stream.size());
    } catch (const Error& e) {
        reading.failure = std::make_exception_ptr(
            Error("Cannot read '" + path_to_utf8(png_path) +
                  "': its compressed data cannot be decompressed: " + e.what()));
    }
    reading.loaded.compressed_sha256 = digest.get();
    reading.digest_taken = true;
    return reading;
}

// Reads the container normally; when the image does not decode, or the parity or the
// decompressor finds damage it cannot get past, reads it again with the salvage
// reader, whose pixels keep a damaged header or filter byte from spreading. When the
// salvage reader cannot read the file, the normal reading's failure stands.
StreamReading read_stream(const fs::path& png_path, bool decompress, const Progress& progress) {
    std::exception_ptr read_failure;
    std::optional<DecodedPng> image;
    try {
        image = read_png_rgb(png_path, PNG_METADATA_KEY, progress);
    } catch (const Error&) {
        read_failure = std::current_exception();
    }
    StreamReading reading;
    if (image) {
        reading = decode_stream(protected_data_of(std::move(*image), png_path), decompress,
                                progress, png_path);
        if (!reading.failure) return reading;
    }
    progress.cancellation.throw_if_requested();
    if (std::optional<ProtectedData> salvaged = salvaged_protected_data(png_path)) {
        StreamReading rebuilt = decode_stream(std::move(*salvaged), decompress, progress, png_path);
        rebuilt.loaded.image_rebuilt = true;
        return rebuilt;
    }
    if (read_failure) std::rethrow_exception(read_failure);
    return reading;
}

ProtectedData protected_data_from_png(const fs::path& png_path) {
    std::optional<DecodedPng> image;
    try {
        image = read_png_rgb(png_path, PNG_METADATA_KEY);
    } catch (const Error&) {
        if (std::optional<ProtectedData> salvaged = salvaged_protected_data(png_path)) {
            return std::move(*salvaged);
        }
        throw;
    }
    return protected_data_of(std::move(*image), png_path);
}

}  // namespace

ProtectedData load_protected_data_from_png(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path,
                                       [&] { return protected_data_from_png(png_path); });
}

LoadedContainer load_binary_from_png(const fs::path& png_path, std::ostream& out,
                                     const Progress& progress) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        StreamReading reading = read_stream(png_path, true, progress);
        if (reading.digest_taken) warn_on_compressed_digest_mismatch(reading.loaded, out);
        if (reading.failure) std::rethrow_exception(reading.failure);
        return std::move(reading.loaded);
    });
}

Bytes load_compressed_stream_from_png(const fs::path& png_path, const Progress& progress) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        StreamReading reading = read_stream(png_path, false, progress);
        if (reading.failure) std::rethrow_exception(reading.failure);
        return std::move(reading.loaded.data);
    });
}

void warn_on_compressed_digest_mismatch(const LoadedContainer& loaded, std::ostream& out) {
    const std::string expected = record_member_text(loaded.record, "compressed_sha256");
    if (!expected.empty() && expected != loaded.compressed_sha256) {
        out << "Warning: 圧縮データSHA256不一致\n";
    }
}

Json read_png_metadata(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        const auto text = read_png_text_before_image(png_path, PNG_METADATA_KEY);
        if (!text) throw Error("PNGメタデータが見つかりません");
        return parse_record(*text, png_path);
    });
}

Bytes add_ecc(ByteView data) {
    Bytes out(rs::protected_length(data.size()));
    prefer_huge_pages(out);
    rs::encode_into(data.data(), data.size(), out.data());
    return out;
}

Bytes recover_ecc(ByteView encoded) {
    Bytes out(rs::data_length(encoded.size()));
    prefer_huge_pages(out);
    rs::decode_into(encoded.data(), encoded.size(), out.data());
    return out;
}

}  // namespace quorb
