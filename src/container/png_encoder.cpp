/*
 * Runs the container codec's stages in order for whole byte strings. Writing passes over the
 * payload twice: the first pass settles the digests and the plan, the second streams the same
 * bytes into the image under that plan. Payload and compressed-stream reads share
 * read_container_stream and differ only in the sinks they hand it. The protected-bytes read
 * decodes the whole image instead and turns to salvage when that fails.
 */
#include "container/png_encoder.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "container/compressed_stream.hpp"
#include "container/container_reader.hpp"
#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/container_writer.hpp"
#include "container/png_image.hpp"
#include "container/record_member.hpp"
#include "container/reed_solomon.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/huge_pages.hpp"
#include "support/memory_exhaustion.hpp"

namespace fs = std::filesystem;

namespace quorb {

namespace {

// Payload bytes handed to each pass at a time.
constexpr std::size_t kPassBuffer = std::size_t{1} << 20;

// Pieces are consecutive views of at most 1 MiB, the last one shorter: 2.5 MiB arrives as 1, 1 and
// 0.5 MiB. Empty data never calls `stage`, so the work around a pass must not depend on a call.
void feed(ByteView data, const std::function<void(ByteView)>& stage) {
    for (std::size_t pos = 0; pos < data.size(); pos += kPassBuffer) {
        stage(data.subspan(pos, std::min(kPassBuffer, data.size() - pos)));
    }
}

Json write_container(ByteView data, const fs::path& output_png, std::string_view text_metadata,
                     const Progress& progress) {
    // The image writer needs the finished plan at construction, hence a pass of its own. `data`
    // must not change before the second pass, or the plan would describe other bytes.
    ContainerDigests digests;
    std::uint64_t done = 0;
    feed(data, [&](ByteView piece) {
        progress.step(phase::compress, done, data.size());
        digests.write(piece);
        done += piece.size();
    });
    // Steps inside the pass report the bytes done before each piece, so this one marks the end;
    // for empty data it is the only one.
    progress.step(phase::compress, data.size(), data.size());
    const ContainerPlan plan = digests.finish();
    const Json record = container_record(plan, text_metadata);

    AtomicFileWriter writer(output_png);
    ContainerImageWriter image(writer.file(), output_png, plan, text_metadata, progress);
    feed(data, [&](ByteView piece) { image.write(piece); });
    image.finish();
    // Must follow finish(), which ends the image; an exception before this point leaves the target
    // file unreplaced.
    writer.commit();
    return record;
}

}  // namespace

std::uint64_t max_data_length(std::uint64_t compressed_length) {
    // Saturates instead of wrapping: 1000 gives 67109864, and a sum past 64 bits gives the largest
    // value.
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
        image = read_png_rgb(png_path, PNG_METADATA_KEY, {}, container_image_check(png_path));
    } catch (const Error&) {
        if (std::optional<ProtectedData> salvaged = salvaged_protected_data(png_path)) {
            return std::move(*salvaged);
        }
        // Nothing could be salvaged, so the caller gets the first decoding error.
        throw;
    }
    // Outside the try block, so a failure here does not start a salvage.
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
    // Names the same buffer the sink appends to, so `data` is moved out only after the read has
    // returned.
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
    // A stream without a buffer discards its output, which silences the digest warning.
    std::ostream no_warning(nullptr);
    read_container_stream(png_path, {nullptr, &sink}, no_warning, progress);
    return compressed;
}

void warn_on_compressed_digest_mismatch(const Json& record, const std::string& compressed_sha256,
                                        std::ostream& out) {
    const std::string expected = record_member_text(record, "compressed_sha256");
    // The comparison is of exact text, so digests differing only in letter case also warn.
    if (!expected.empty() && expected != compressed_sha256) {
        out << "Warning: 圧縮データSHA256不一致\n";
    }
}

void warn_on_compressed_digest_mismatch(const LoadedContainer& loaded, std::ostream& out) {
    warn_on_compressed_digest_mismatch(loaded.record, loaded.compressed_sha256, out);
}

Json read_png_metadata(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        // A text chunk that stands after the image data counts as absent here.
        const auto text = read_png_text_before_image(png_path, PNG_METADATA_KEY);
        if (!text) throw Error("PNGメタデータが見つかりません");
        return parse_record(*text, png_path);
    });
}

// Each piece of up to 223 bytes gains 32 parity bytes: 1000 bytes make five pieces and 1160 bytes
// out.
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
