// The second of two passes: the image the first pass planned, its record final from the
// start; optionally its start taken from another container's pixels.
#include <algorithm>

#include "container/image_writer_mode.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/xz/stored_piece_trail.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Pixels of a reused image start read at a time.
constexpr std::size_t kReusedReadBytes = std::size_t{1} << 20;

class TwoPassImage : public ImageWriterMode {
  public:
    TwoPassImage(std::FILE* file, const std::filesystem::path& path, const ContainerPlan& plan,
                 std::string_view text_metadata, const Progress& progress,
                 const ReusedImageStart* start)
        : start_(start),
          layout_(container_layout(plan)),
          pipeline_(file, path,
                    ImageSetup{layout_,
                               plan,
                               text_metadata,
                               progress,
                               false,
                               0,
                               0,
                               start ? std::function<void()>([this] { lay_reused_start(); })
                                     : std::function<void()>(),
                               {}}) {
        pipeline_.compress_with(plan.kinds, true, start ? &start->from.checkpoint().xz : nullptr);
    }

    void finish() override {
        pipeline_.end();
        if (pipeline_.compressed_in() != layout_.compressed_length ||
            pipeline_.rows().protected_done() != layout_.protected_length) {
            throw Error(kChangedBetweenPasses);
        }
        pipeline_.png().finish();
        pipeline_.report_done();
    }

  private:
    ImagePipeline& pipeline() override { return pipeline_; }

    // On the parity stage, first: the other container's whole codewords laid as they are,
    // then the data bytes of the codeword the parity goes on with.
    void lay_reused_start() {
        PixelSource& pixels = start_->pixels;
        const std::uint64_t stream_bytes = start_->from.stream_bytes();
        std::uint64_t whole = stream_bytes / rs::kDataBytes * rs::kCodewordBytes;
        const std::size_t partial_length = stream_bytes % rs::kDataBytes;
        Bytes partial;
        Bytes buffer(kReusedReadBytes + pixels.slack());
        while (whole > 0 || partial.size() < partial_length) {
            const std::uint64_t wanted = whole > 0 ? whole : partial_length - partial.size();
            ByteView read(
                buffer.data(),
                pixels.read_some(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                    kReusedReadBytes, wanted))));
            const auto laid = static_cast<std::size_t>(std::min<std::uint64_t>(whole, read.size()));
            pipeline_.lay(read.first(laid));
            whole -= laid;
            read = read.subspan(laid).first(
                std::min(read.size() - laid, partial_length - partial.size()));
            partial.insert(partial.end(), read.begin(), read.end());
        }
        pipeline_.resume_parity_at(stream_bytes, partial);
    }

    // Set by the constructor, read by all.
    const ReusedImageStart* start_;
    ContainerLayout layout_;
    // Last: its stages are joined before anything they use goes.
    ImagePipeline pipeline_;
};

}  // namespace

std::unique_ptr<ImageWriterMode> two_pass_image(std::FILE* file, const std::filesystem::path& path,
                                                const ContainerPlan& plan,
                                                std::string_view text_metadata,
                                                const Progress& progress,
                                                const ReusedImageStart* start) {
    return std::make_unique<TwoPassImage>(file, path, plan, text_metadata, progress, start);
}

}  // namespace quorb
