#include "sealing/operations/container_writing.hpp"

#include <utility>
#include <vector>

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

// Said when the restored file, just written, no longer encrypts as the container read.
const std::string kRestoreFailed = "Internal error: the crypto section could not be restored";

// What each of the unseal's ways of writing the container again takes, once its plan is
// settled.
struct Rewrite {
    const fs::path& target;
    const SealedContent& content;
    const ContainerPlan& plan;
    const std::optional<ContainerRead>& read;
    const std::optional<ReusePoint>& from;  // where the image read and the new one part
    const std::string& extension;
    const std::string& chain_json;
    const Progress& progress;
    const ExpectedTarget& replaces;
};

class ContainerRewriting {
  public:
    virtual ~ContainerRewriting() = default;

    // Writes the container and renames it into place. False, with nothing of its own
    // left behind, where this way cannot: the next one is tried. Throws a failure to
    // write that the next way would only meet again.
    virtual bool write(const Rewrite& rewrite) = 0;
};

// Finishes the container begun while the one read was still being read.
class AheadRewriting final : public ContainerRewriting {
  public:
    explicit AheadRewriting(RewriteAhead& ahead) : ahead_(ahead) {}

    bool write(const Rewrite& r) override {
        if (r.from && ahead_.finish(*r.from, r.plan, *r.read, r.chain_json, r.extension)) {
            return true;
        }
        // Its room goes to the next way.
        ahead_.drop();
        return false;
    }

  private:
    RewriteAhead& ahead_;
};

// Takes the image's start from the container read and writes the rest.
class ReusingRewriting final : public ContainerRewriting {
  public:
    bool write(const Rewrite& r) override {
        try {
            write_container_reusing(r.target, *r.read, *r.from, r.plan, r.extension, r.chain_json,
                                    r.progress, &r.replaces);
            return true;
        } catch (const Error& e) {
            // Writing failed: the full writing would only fail again.
            if (is_final_write_failure(e)) throw;
            // The container read no longer reads as it did: written in full next, from
            // the restored file.
            return false;
        }
    }
};

// The second pass of two: the restored file encrypted again with the same key and nonce.
class FullRewriting final : public ContainerRewriting {
  public:
    bool write(const Rewrite& r) override {
        write_sealed_container(r.target, r.content, r.plan, r.extension, r.chain_json,
                               kRestoreFailed, r.progress, &r.replaces);
        return true;
    }
};

// The ways in the order they are tried: ahead where the container was begun during the
// reading, reusing where both streams share a point to go on from, and in full.
std::vector<std::unique_ptr<ContainerRewriting>> choose_rewritings(
    RewriteAhead* ahead, const std::optional<ReusePoint>& from) {
    std::vector<std::unique_ptr<ContainerRewriting>> ways;
    if (ahead) ways.push_back(std::make_unique<AheadRewriting>(*ahead));
    if (from) ways.push_back(std::make_unique<ReusingRewriting>());
    ways.push_back(std::make_unique<FullRewriting>());
    return ways;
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
    const SealedContent content{sink.salt(), sink.nonce(), sink.key(), sink.tag(), restored};
    ContainerDigests& digests = sink.digests();
    digests.write(as_bytes(chain_json));
    ContainerPlan plan = digests.finish();
    const std::optional<ReusePoint> from =
        read ? shared_checkpoint(*read, plan.payload_length) : std::nullopt;
    if (sink.digests_scope() == ContainerDigests::Scope::payload_only) {
        plan = from ? plan_going_on_from(*read, *from, std::move(plan), chain_json)
                    : plan_sealed_container(content, chain_json, kRestoreFailed);
    }
    const Rewrite rewrite{target,    content,    plan,     read,    from,
                          extension, chain_json, progress, replaces};
    for (const std::unique_ptr<ContainerRewriting>& way : choose_rewritings(ahead, from)) {
        if (way->write(rewrite)) return;
    }
}

}  // namespace quorb
