// The only pass: the image laid out for lengths guessed before the payload's end, with
// the digests the record needs taken on stages of their own as ContainerDigests takes
// them, and the record written in front of the image once the payload has ended.
#include "container/image_writer_mode.hpp"
#include "container/stage_buffers.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

class SinglePassImage : public ImageWriterMode {
  public:
    SinglePassImage(std::FILE* file, const std::filesystem::path& path, const SinglePass& pass,
                    std::string_view text_metadata, const Progress& progress)
        : text_metadata_(text_metadata),
          pipeline_(file, path,
                    ImageSetup{container_layout(pass.expected),
                               pass.expected,
                               text_metadata,
                               progress,
                               true,
                               2,
                               1,
                               {},
                               {}}) {
        pipeline_.compress_with({}, false);
        BufferRing& payload = pipeline_.payload_ring();
        BufferRing& compressed = pipeline_.compressed_ring();
        pipeline_.add_stage(
            [this, &payload] { digest_stage(payload, kPayloadDigest, payload_sha_, false); });
        pipeline_.add_stage(
            [this, &payload] { digest_stage(payload, kPartDigest, part_sha_, true); });
        pipeline_.add_stage([this, &compressed] {
            digest_stage(compressed, kCompressedDigest, compressed_sha_, false, &compressed_seen_);
        });
    }

    Sha256 part_hash_so_far() override {
        pipeline_.drain_payload(kPartDigest);
        return part_sha_.copy();
    }

    SinglePassResult finish_single_pass() override {
        pipeline_.end();
        SinglePassResult result{{pipeline_.payload_written(), compressed_seen_, payload_sha_.hex(),
                                 compressed_sha_.hex(), pipeline_.take_kinds()},
                                false};
        if (pipeline_.rows().missed()) return result;
        pipeline_.png().finish();
        result.complete = pipeline_.png().rewrite_header(
            pipeline_.rows().row_limit(),
            to_record_line(container_record(result.plan, text_metadata_)));
        return result;
    }

  private:
    static constexpr std::size_t kPayloadDigest = ImagePipeline::kFirstPayloadDigest;
    static constexpr std::size_t kPartDigest = kPayloadDigest + 1;
    static constexpr std::size_t kCompressedDigest = ImagePipeline::kFirstCompressedDigest;

    ImagePipeline& pipeline() override { return pipeline_; }

    // Each digest's stage owns its `Sha256` while it runs (and `compressed_seen_`); the
    // caller reads the part's only once the ring says its stage took every buffer.
    std::string text_metadata_;
    Sha256 payload_sha_;
    Sha256 part_sha_;
    Sha256 compressed_sha_;
    std::uint64_t compressed_seen_ = 0;
    // Last: its stages are joined before anything they use goes.
    ImagePipeline pipeline_;
};

}  // namespace

std::unique_ptr<ImageWriterMode> single_pass_image(std::FILE* file,
                                                   const std::filesystem::path& path,
                                                   const SinglePass& pass,
                                                   std::string_view text_metadata,
                                                   const Progress& progress) {
    return std::make_unique<SinglePassImage>(file, path, pass, text_metadata, progress);
}

}  // namespace quorb
