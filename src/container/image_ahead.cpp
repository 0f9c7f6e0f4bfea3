// An image begun from another container while that one is still read: laid out as a
// single pass lays it, without the digests (its plan comes at the end). Its stages start
// at once, and the parity stage lays the other container's pixels as far as the reading
// has found the two streams shared; where they part is known only once the reading has
// ended (go_on_from()).
#include <algorithm>

#include "container/image_writer_mode.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/reuse_bound.hpp"
#include "container/xz/stored_piece_trail.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Pixels of the other container read at a time.
constexpr std::size_t kReusedReadBytes = std::size_t{1} << 20;

class ImageAhead : public ImageWriterMode {
  public:
    ImageAhead(std::FILE* file, const std::filesystem::path& path, const ImageStartAhead& ahead,
               std::string_view text_metadata, const Progress& progress)
        : pixels_(ahead.pixels),
          text_metadata_(text_metadata),
          pipeline_(file, path,
                    ImageSetup{container_layout(ahead.expected), ahead.expected, text_metadata,
                               progress, true, 0, 0, [this] { lay_start_ahead(); },
                               [this](std::exception_ptr failure) { bound_.fail(failure); }}) {
        pipeline_.start();
    }

    void shared_up_to(std::uint64_t stream_bytes) override { bound_.raise(stream_bytes); }

    void go_on_from(const ReusePoint& from, const PieceKinds& kinds) override {
        if (pipeline_.compressing()) throw Error("Internal error: the image was not started ahead");
        const XzCheckpoint& at = from.checkpoint().xz;
        pipeline_.compress_with(kinds, true, &at);
        bound_.settle(at);
    }

    bool finish_going_on(const ContainerPlan& plan) override {
        if (!pipeline_.compressing()) {
            throw Error("Internal error: the image was not told where to go on");
        }
        pipeline_.end();
        if (pipeline_.rows().missed()) return false;
        const ContainerLayout layout = container_layout(plan);
        if (pipeline_.compressed_in() != layout.compressed_length) {
            throw Error(kChangedBetweenPasses);
        }
        pipeline_.png().finish();
        pipeline_.report_done(layout.size.height);
        return pipeline_.png().rewrite_header(
            pipeline_.rows().row_limit(), to_record_line(container_record(plan, text_metadata_)));
    }

  private:
    ImagePipeline& pipeline() override { return pipeline_; }

    // On the parity stage: the other container's whole codewords as far as the bound
    // allows, waiting for it to rise; once it is settled, the data bytes of the codeword
    // the parity goes on with.
    void lay_start_ahead() {
        Bytes buffer(kReusedReadBytes + pixels_.slack());
        ByteView held;                // pixels read and not yet laid
        std::uint64_t codewords = 0;  // laid whole
        const auto take = [&](std::uint64_t at_most) {
            if (held.empty()) {
                held = ByteView(buffer.data(),
                                pixels_.read_some(buffer.data(),
                                                  static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      kReusedReadBytes, at_most))));
            }
            const ByteView taken =
                held.first(static_cast<std::size_t>(std::min<std::uint64_t>(held.size(), at_most)));
            held = held.subspan(taken.size());
            return taken;
        };
        for (;;) {
            // Waits for one more whole codeword at least, or the end.
            const ReuseBound::Reached reached =
                bound_.wait_above((codewords + 1) * rs::kDataBytes - 1);
            // Never below what was laid: the bound fails rather than settle lower.
            const std::uint64_t allowed = reached.stream_bytes / rs::kDataBytes;
            for (std::uint64_t left = (allowed - codewords) * rs::kCodewordBytes; left > 0;) {
                const ByteView laid = take(left);
                pipeline_.lay(laid);
                left -= laid.size();
            }
            codewords = allowed;
            if (!reached.settled) continue;
            const std::size_t partial_length = reached.settled->stream_bytes % rs::kDataBytes;
            Bytes partial;
            while (partial.size() < partial_length) {
                const ByteView part = take(partial_length - partial.size());
                partial.insert(partial.end(), part.begin(), part.end());
            }
            pipeline_.resume_parity_at(reached.settled->stream_bytes, partial);
            return;
        }
    }

    // The other container's pixels: the parity stage's. The bound: raised from the
    // reading's thread, settled by the caller, waited on by the parity stage.
    PixelSource& pixels_;
    std::string text_metadata_;
    ReuseBound bound_;
    // Last: its stages are joined before anything they use goes.
    ImagePipeline pipeline_;
};

}  // namespace

std::unique_ptr<ImageWriterMode> image_ahead(std::FILE* file, const std::filesystem::path& path,
                                             const ImageStartAhead& ahead,
                                             std::string_view text_metadata,
                                             const Progress& progress) {
    return std::make_unique<ImageAhead>(file, path, ahead, text_metadata, progress);
}

}  // namespace quorb
