#include "container/container_writer.hpp"

#include "container/image_writer_mode.hpp"
#include "container/stage_buffers.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "support/buffer_ring.hpp"
#include "support/error.hpp"
#include "support/ring_filler.hpp"
#include "support/sha256.hpp"
#include "support/stage_threads.hpp"

namespace fs = std::filesystem;

namespace quorb {

// The caller fills buffers of `payload_`; three threads read each of them: one takes
// the payload's digest, one the marked part's, one compresses and hands the compressed
// stream on through `compressed_` to a fourth, which digests and counts it. Taking the
// payload's digests alone, the first two run.
class ContainerDigests::State {
  public:
    explicit State(Scope scope)
        : whole_(scope == Scope::whole),
          payload_(kStageSlots, kPayloadBufferBytes, whole_ ? 3 : 2),
          compressed_(kStageSlots, whole_ ? kPayloadBufferBytes : 0, 1),
          payload_in_(payload_),
          compressed_in_(compressed_),
          xz_([this](ByteView bytes) { compressed_in_.write(bytes); }, &kinds_),
          stages_([this](std::exception_ptr failure) {
              payload_.fail(failure);
              compressed_.fail(failure);
          }) {}

    void write(ByteView bytes, bool part) {
        start_stages();
        payload_in_.write(bytes, part ? 1 : 0);
    }

    std::span<std::uint8_t> buffer() {
        start_stages();
        return payload_in_.buffer();
    }

    void commit(std::size_t size, bool part) { payload_in_.commit(size, part ? 1 : 0); }

    ContainerPlan finish() {
        start_stages();
        payload_in_.close();
        stages_.join();
        return {payload_in_.written(), compressed_length_, payload_sha_.hex(),
                whole_ ? compressed_sha_.hex() : std::string(), std::move(kinds_)};
    }

    Sha256 payload_hash_so_far() { return at_rest(kPayloadDigest, payload_sha_); }
    Sha256 part_hash_so_far() { return at_rest(kPartDigest, part_sha_); }

  private:
    // The payload ring's consumers.
    static constexpr std::size_t kPayloadDigest = 0;
    static constexpr std::size_t kPartDigest = 1;
    static constexpr std::size_t kCompressor = 2;

    // A digest's stage has taken every buffer handed on so far: its hash rests until
    // the next one.
    Sha256 at_rest(std::size_t consumer, const Sha256& hash) {
        start_stages();
        payload_in_.flush();
        payload_.drain(consumer);
        return hash.copy();
    }

    // The threads start with the first buffer: a pass that never gets one costs none.
    void start_stages() {
        if (started_) return;
        started_ = true;
        stages_.start([this] { digest_stage(payload_, kPayloadDigest, payload_sha_, false); });
        stages_.start([this] { digest_stage(payload_, kPartDigest, part_sha_, true); });
        if (!whole_) return;
        stages_.start([this] {
            while (const auto bytes = payload_.next(kCompressor)) {
                xz_.write(*bytes, payload_.label(kCompressor) != 0);
                payload_.release(kCompressor);
            }
            xz_.finish();
            compressed_in_.close();
        });
        stages_.start(
            [this] { digest_stage(compressed_, 0, compressed_sha_, false, &compressed_length_); });
    }

    // Which thread owns what. The caller's: `payload_in_` and `started_`. Each digest's
    // stage: its `Sha256` while it runs; the caller reads one only once the ring says its
    // stage took every buffer (at_rest(), or after join()). The compressing stage: `xz_`,
    // `kinds_` and `compressed_in_`; the compressed digest's stage: `compressed_sha_` and
    // `compressed_length_`. join() hands all of them to the caller.
    const bool whole_;
    BufferRing payload_;
    BufferRing compressed_;
    RingFiller payload_in_;
    RingFiller compressed_in_;
    Sha256 payload_sha_;
    Sha256 part_sha_;
    Sha256 compressed_sha_;
    std::uint64_t compressed_length_ = 0;
    PieceKinds kinds_;
    XzStreamWriter xz_;
    bool started_ = false;
    // Last: its threads stop and are joined before anything they use goes.
    StageThreads stages_;
};

ContainerDigests::ContainerDigests(Scope scope) : state_(std::make_unique<State>(scope)) {}
ContainerDigests::~ContainerDigests() = default;

void ContainerDigests::write(ByteView payload, bool part) {
    first_failure_.run([&] { state_->write(payload, part); });
}

std::span<std::uint8_t> ContainerDigests::buffer() {
    return first_failure_.run([&] { return state_->buffer(); });
}

void ContainerDigests::commit(std::size_t size, bool part) {
    first_failure_.run([&] { state_->commit(size, part); });
}

ContainerPlan ContainerDigests::finish() {
    return first_failure_.run([&] { return state_->finish(); });
}

Sha256 ContainerDigests::payload_hash_so_far() {
    return first_failure_.run([&] { return state_->payload_hash_so_far(); });
}

Sha256 ContainerDigests::part_hash_so_far() {
    return first_failure_.run([&] { return state_->part_hash_so_far(); });
}

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const ContainerPlan& plan,
                                           std::string_view text_metadata, const Progress& progress,
                                           const ReusedImageStart* start)
    : mode_(two_pass_image(file, path, plan, text_metadata, progress, start)) {}

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const SinglePass& pass, std::string_view text_metadata,
                                           const Progress& progress)
    : mode_(single_pass_image(file, path, pass, text_metadata, progress)) {}

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const ImageStartAhead& ahead,
                                           std::string_view text_metadata, const Progress& progress)
    : mode_(image_ahead(file, path, ahead, text_metadata, progress)) {}

ContainerImageWriter::~ContainerImageWriter() = default;

void ContainerImageWriter::write(ByteView payload, bool part) {
    first_failure_.run([&] { mode_->write(payload, part); });
}

std::span<std::uint8_t> ContainerImageWriter::buffer() {
    return first_failure_.run([&] { return mode_->buffer(); });
}

void ContainerImageWriter::commit(std::size_t size, bool part) {
    first_failure_.run([&] { mode_->commit(size, part); });
}

void ContainerImageWriter::finish() {
    first_failure_.run([&] { mode_->finish(); });
}

Sha256 ContainerImageWriter::part_hash_so_far() {
    return first_failure_.run([&] { return mode_->part_hash_so_far(); });
}

SinglePassResult ContainerImageWriter::finish_single_pass() {
    return first_failure_.run([&] { return mode_->finish_single_pass(); });
}

void ContainerImageWriter::shared_up_to(std::uint64_t stream_bytes) {
    // From the reading's thread, beside the caller's: the bound is safe from both, and a
    // failure of the writer shows in its own calls.
    mode_->shared_up_to(stream_bytes);
}

void ContainerImageWriter::go_on_from(const ReusePoint& from, const PieceKinds& kinds) {
    first_failure_.run([&] { mode_->go_on_from(from, kinds); });
}

bool ContainerImageWriter::finish_going_on(const ContainerPlan& plan) {
    return first_failure_.run([&] { return mode_->finish_going_on(plan); });
}

}  // namespace quorb
