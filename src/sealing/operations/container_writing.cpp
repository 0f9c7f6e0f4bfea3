#include "sealing/operations/container_writing.hpp"

#include <utility>

#include "container/container.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/single_pass_seal.hpp"
#include "support/error.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Below this, two passes cost little, and the image's width changes every few KiB.
constexpr std::uint64_t kSinglePassFrom = std::uint64_t{64} << 10;

template <class Pass>
void write_payload_end(Pass& pass, const SealEnd& end) {
    pass.write(end.content.tag);
    pass.write(as_bytes(BLOCKCHAIN_HEADER));
    pass.write(as_bytes(end.chain_json));
}

// The second pass: the same payload, written as the container's image.
void write_second_pass(const fs::path& output, const ContainerPlan& plan, const SealEnd& end) {
    write_sealed_container(output, end.content, plan, end.extension, end.chain_json,
                           end.changed_message, end.progress, end.replaces);
}

class TwoPassWriting final : public SealWriting {
  public:
    void write(ByteView bytes) override { digests_.write(bytes); }
    std::span<std::uint8_t> buffer() override { return digests_.buffer(); }
    void commit(std::size_t size, bool part) override { digests_.commit(size, part); }
    Sha256 part_hash_so_far() override { return digests_.part_hash_so_far(); }

    void finish(const fs::path& output, const SealEnd& end) override {
        write_payload_end(digests_, end);
        write_second_pass(output, digests_.finish(), end);
    }

  private:
    ContainerDigests digests_;
};

class SinglePassWriting final : public SealWriting {
  public:
    SinglePassWriting(std::unique_ptr<AtomicFileWriter> target, fs::path output,
                      const ContainerPlan& expected, const SealWritingFacts& facts)
        : target_(std::move(target)), output_(std::move(output)) {
        target_->replace_only(facts.replaces);
        image_.emplace(target_->file(), output_, SinglePass{expected}, facts.extension,
                       facts.progress);
    }

    void write(ByteView bytes) override { image_->write(bytes); }
    std::span<std::uint8_t> buffer() override { return image_->buffer(); }
    void commit(std::size_t size, bool part) override { image_->commit(size, part); }
    Sha256 part_hash_so_far() override { return image_->part_hash_so_far(); }

    void finish(const fs::path& output, const SealEnd& end) override {
        write_payload_end(*image_, end);
        SinglePassResult result = image_->finish_single_pass();
        image_.reset();
        // The output's name follows links, which may have changed meanwhile.
        if (result.complete && output == output_) {
            const ImageSize image = container_layout(result.plan).size;
            const std::uint64_t image_bytes = std::uint64_t{3} * image.width * image.height;
            end.progress.step(phase::write_image, image_bytes, image_bytes);
            target_->commit();
            return;
        }
        target_.reset();
        write_second_pass(output, result.plan, end);
    }

  private:
    // Declared in the order they are made; the image is dropped before its file.
    std::unique_ptr<AtomicFileWriter> target_;
    fs::path output_;  // the one the image is laid out for
    std::optional<ContainerImageWriter> image_;
};

// The temporary file of a single pass, or null where none can be made: the second pass
// then reports that in its usual place.
std::unique_ptr<AtomicFileWriter> single_pass_target(const fs::path& output) {
    try {
        return std::make_unique<AtomicFileWriter>(output);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<SealWriting> choose_seal_writing(const SealWritingFacts& facts) {
    if (facts.output) {
        const std::optional<ContainerPlan> expected =
            expected_seal_plan(facts.file_size.value_or(0), facts.user, facts.memo);
        // A small file's layout is easily missed and costs little to write twice.
        if (expected && facts.file_size && *facts.file_size >= kSinglePassFrom) {
            if (auto target = single_pass_target(*facts.output)) {
                return std::make_unique<SinglePassWriting>(std::move(target), *facts.output,
                                                           *expected, facts);
            }
        }
    }
    return std::make_unique<TwoPassWriting>();
}

void rewrite_container(const fs::path& target, DecryptingSink& sink,
                       const std::optional<ContainerRead>& read, const fs::path& restored,
                       const std::string& extension, const std::string& chain_json,
                       const Progress& progress, RewriteAhead* ahead,
                       const ExpectedTarget& replaces) {
    const std::string changed = "Internal error: the crypto section could not be restored";
    const SealedContent content{sink.salt(), sink.nonce(), sink.key(), sink.tag(), restored};
    ContainerDigests& digests = sink.digests();
    digests.write(as_bytes(chain_json));
    ContainerPlan plan = digests.finish();
    const std::optional<ReusePoint> from =
        read ? shared_checkpoint(*read, plan.payload_length) : std::nullopt;
    if (sink.digests_scope() == ContainerDigests::Scope::payload_only) {
        plan = from ? plan_going_on_from(*read, *from, std::move(plan), chain_json)
                    : plan_sealed_container(content, chain_json, changed);
    }
    if (ahead) {
        if (from && ahead->finish(*from, plan, *read, chain_json, extension)) return;
        ahead->drop();
    }
    if (from) {
        try {
            write_container_reusing(target, *read, *from, plan, extension, chain_json, progress,
                                    &replaces);
            return;
        } catch (const Error& e) {
            // Writing failed: the full writing would only fail again.
            if (is_final_write_failure(e)) throw;
            // The container read no longer reads as it did: written in full below, from
            // the restored file.
        }
    }
    write_sealed_container(target, content, plan, extension, chain_json, changed, progress,
                           &replaces);
}

}  // namespace quorb
