#include "container/png_encoder.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "container/compressed_stream.hpp"
#include "container/container_layout.hpp"
#include "container/container_reader.hpp"
#include "container/container_record.hpp"
#include "container/png_image.hpp"
#include "container/png_salvage.hpp"
#include "container/protected_stream.hpp"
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
namespace {}  // namespace

namespace {

// Bytes of rows handed to libpng at a time.
constexpr std::size_t kRowBatchBytes = std::size_t{1} << 20;

// The pipeline's writing end: protected bytes are made from the compressed stream a
// batch at a time and written as rows, so no image-sized buffer is ever held.
void write_protected_image(std::FILE* file, const fs::path& path, ByteView compressed,
                           ImageSize size, std::string_view record_line, const Progress& progress) {
    ProtectedByteSource source(compressed);
    PngRowWriter png(file, path, size.width, size.height, PNG_METADATA_KEY, record_line);
    const std::size_t stride = std::size_t{size.width} * 3;
    const std::uint64_t total = std::uint64_t{stride} * size.height;
    const std::uint32_t rows_per_batch = static_cast<std::uint32_t>(
        std::clamp<std::size_t>(kRowBatchBytes / stride, 1, size.height));
    Bytes rows(std::size_t{rows_per_batch} * stride);
    std::uint64_t next_report = 0;
    for (std::uint32_t y = 0; y < size.height;) {
        const std::uint32_t count = std::min(rows_per_batch, size.height - y);
        const std::uint64_t done = std::uint64_t{y} * stride;
        if (done >= next_report) {
            progress.step(phase::write_image, done, total);
            next_report = done + kProgressStepBytes;
        }
        source.read(rows.data(), std::size_t{count} * stride);
        png.write_rows(rows.data(), count);
        y += count;
    }
    png.finish();
    progress.step(phase::write_image, total, total);
}

Json write_container(ByteView data, const fs::path& output_png, std::string_view text_metadata,
                     const Progress& progress) {
    auto original_sha256 = std::async(std::launch::async, [data] { return sha256_hex(data); });

    Bytes compressed;
    compressed.reserve(xz_compressed_bound(data.size()));
    prefer_huge_pages(compressed);
    progress.step(phase::compress, 0, data.size());
    xz_compress_into(data, compressed);
    progress.step(phase::compress, data.size(), data.size());
    const std::size_t compressed_length = compressed.size();
    const std::size_t protected_length = rs::protected_length(compressed_length);
    const ImageSize size = image_size_for(protected_length);

    Json record = Json::object();
    record["compressed_length"] = compressed_length;
    record["protected_length"] = protected_length;
    record["text_metadata"] = std::string(text_metadata);
    record["encoder"] = kEncoderV3;
    record["width"] = size.width;
    record["height"] = size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = original_sha256.get();
    record["compressed_sha256"] = sha256_hex(compressed);

    AtomicFileWriter writer(output_png);
    write_protected_image(writer.file(), output_png, compressed, size, to_record_line(record),
                          progress);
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
    Bytes data;
    AppendingSink sink(data);
    StreamTargets targets{&sink};
    targets.held_payload = &data;
    StreamedContainer read = read_container_stream(png_path, targets, out, progress);
    return loaded_container(std::move(data), std::move(read));
}

LoadedContainer loaded_container(Bytes data, StreamedContainer read) {
    LoadedContainer loaded;
    loaded.data = std::move(data);
    loaded.record = std::move(read.record);
    loaded.compressed_sha256 = std::move(read.compressed_sha256);
    loaded.corrected_blocks = read.corrected_blocks;
    loaded.image_rebuilt = read.image_rebuilt;
    return loaded;
}

Bytes load_compressed_stream_from_png(const fs::path& png_path, const Progress& progress) {
    Bytes compressed;
    AppendingSink sink(compressed);
    std::ostream no_warning(nullptr);
    read_container_stream(png_path, {nullptr, &sink}, no_warning, progress);
    return compressed;
}

void warn_on_compressed_digest_mismatch(const Json& record, const std::string& compressed_sha256,
                                        std::ostream& out) {
    const std::string expected = record_member_text(record, "compressed_sha256");
    if (!expected.empty() && expected != compressed_sha256) {
        out << "Warning: 圧縮データSHA256不一致\n";
    }
}

void warn_on_compressed_digest_mismatch(const LoadedContainer& loaded, std::ostream& out) {
    warn_on_compressed_digest_mismatch(loaded.record, loaded.compressed_sha256, out);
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
