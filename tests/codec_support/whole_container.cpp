#include "codec_support/whole_container.hpp"

#include <algorithm>
#include <optional>

#include "codec_support/appending_sink.hpp"
#include "container/container_pixels.hpp"
#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/container_writer.hpp"
#include "container/payload_sink.hpp"
#include "container/png/png_reader.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/memory_exhaustion.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Payload bytes handed to each pass at a time.
constexpr std::size_t kPassBuffer = std::size_t{1} << 20;

template <class Stage>
void feed(ByteView data, const Stage& stage) {
    // A buffer of 2.5 MiB reaches the stage as 1 MiB, 1 MiB and 0.5 MiB; an empty one never calls
    // it.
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
    // The steps inside the pass report the count before each piece, so this one brings the phase
    // to its full size.
    progress.step(phase::compress, data.size(), data.size());
    const ContainerPlan plan = digests.finish();
    const Json record = container_record(plan, text_metadata);

    // The output is opened only after the first pass has produced the plan, which the image writer
    // needs from the start.
    AtomicFileWriter writer(output_png);
    ContainerImageWriter image(writer.file(), output_png, plan, text_metadata, progress);
    feed(data, [&](ByteView piece) { image.write(piece); });
    image.finish();
    // Commit must follow finish, so that only a completed image replaces the output.
    writer.commit();
    return record;
}

LoadedContainer loaded_container(Bytes data, StreamedContainer read) {
    LoadedContainer loaded;
    loaded.data = std::move(data);
    loaded.record = read.record.stored();
    loaded.compressed_sha256 = std::move(read.compressed_sha256);
    loaded.corrected_blocks = read.corrected_blocks;
    loaded.image_rebuilt = read.image_rebuilt;
    return loaded;
}

ProtectedData protected_data_from_png(const fs::path& png_path) {
    std::optional<DecodedPng> image;
    try {
        image = read_png_rgb(png_path, PNG_METADATA_KEY, {}, container_image_check(png_path));
    } catch (const Error&) {
        // If salvage yields nothing, the bare throw below passes on the original decoding error.
        if (std::optional<ProtectedData> salvaged = salvaged_protected_data(png_path)) {
            return std::move(*salvaged);
        }
        throw;
    }
    // Outside the try block, so an error raised here does not trigger salvage.
    return protected_data_of(std::move(*image), png_path);
}

class DiscardingSink : public PayloadSink {
  public:
    void write(ByteView) override {}
    void restart() override {}
};

}  // namespace

Json save_binary_as_png(ByteView data, const fs::path& output_png, std::string_view text_metadata,
                        const Progress& progress) {
    return reporting_memory_exhaustion("Cannot write", output_png, [&] {
        return write_container(data, output_png, text_metadata, progress);
    });
}

LoadedContainer load_binary_from_png(const fs::path& png_path, std::ostream& out,
                                     const Progress& progress) {
    Bytes data;
    AppendingSink sink(data);
    StreamedContainer read = stream_binary_from_png(png_path, sink, out, progress);
    return loaded_container(std::move(data), std::move(read));
}

ProtectedData load_protected_data_from_png(const fs::path& png_path) {
    return reporting_memory_exhaustion("Cannot read", png_path,
                                       [&] { return protected_data_from_png(png_path); });
}

bool verify_png_container(const fs::path& png_path, std::ostream& out, LoadedContainer* full_read,
                          const Progress& progress) {
    if (!full_read) {
        DiscardingSink discard;
        // The sink argument selects the overload taking a PayloadSink, so this is not recursion.
        return verify_png_container(png_path, out, discard, nullptr, progress);
    }
    Bytes data;
    AppendingSink keep(data);
    StreamedContainer read;
    // On failure the caller's full_read keeps its previous contents, since the payload is
    // collected in a local buffer.
    if (!verify_png_container(png_path, out, keep, &read, progress)) return false;
    *full_read = loaded_container(std::move(data), std::move(read));
    return true;
}

}  // namespace quorb
