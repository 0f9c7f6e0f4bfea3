#include "container/container_writer.hpp"

#include <algorithm>

#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "container/parity_encoder.hpp"
#include "container/png_encoder.hpp"
#include "container/png_stored_writer.hpp"
#include "container/reed_solomon.hpp"
#include "container/xz_stream_writer.hpp"
#include "support/buffer_ring.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"
#include "support/side_worker.hpp"
#include "support/stage_threads.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Rows handed to libpng at a time.
constexpr std::size_t kRowBatchBytes = std::size_t{1} << 20;

}  // namespace

// The caller fills buffers of `payload_`; three threads read each of them: one takes
// the payload's digest, one the marked part's, one compresses and hands the compressed
// stream on through `compressed_` to a fourth, which digests and counts it. Each ring
// holds a few buffers, so the caller runs ahead of the slowest stage by that much at most.
class ContainerDigests::State {
  public:
    State()
        : payload_(kSlots, kSlotBytes, kPayloadConsumers),
          compressed_(kSlots, kSlotBytes, 1),
          xz_([this](ByteView bytes) { gather_compressed(bytes); }, &kinds_),
          stages_([this](std::exception_ptr failure) {
              payload_.fail(failure);
              compressed_.fail(failure);
          }) {}

    void write(ByteView bytes, bool part) {
        while (!bytes.empty()) {
            if (!filling_.empty() && filling_part_ != part) flush();
            if (filling_.empty()) {
                filling_ = acquire();
                filling_part_ = part;
                filled_ = 0;
            }
            const std::size_t take = std::min(filling_.size() - filled_, bytes.size());
            std::copy_n(bytes.begin(), take,
                        filling_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            bytes = bytes.subspan(take);
            if (filled_ == filling_.size()) flush();
        }
    }

    std::span<std::uint8_t> buffer() {
        flush();
        return acquire();
    }

    void commit(std::size_t size, bool part) {
        payload_length_ += size;
        payload_.publish(size, part ? 1 : 0);
    }

    ContainerPlan finish() {
        flush();
        start_stages();
        payload_.close();
        stages_.join();
        return {payload_length_, compressed_length_, payload_sha_.hex(), compressed_sha_.hex(),
                std::move(kinds_)};
    }

    Sha256 payload_hash_so_far() { return at_rest(kPayloadDigest, payload_sha_); }
    Sha256 part_hash_so_far() { return at_rest(kPartDigest, part_sha_); }

  private:
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kSlotBytes = std::size_t{1} << 20;
    // The payload ring's consumers.
    static constexpr std::size_t kPayloadDigest = 0;
    static constexpr std::size_t kPartDigest = 1;
    static constexpr std::size_t kCompressor = 2;
    static constexpr std::size_t kPayloadConsumers = 3;

    std::span<std::uint8_t> acquire() {
        start_stages();
        return payload_.acquire();
    }

    // Hands on the buffer being filled by write(), if any.
    void flush() {
        if (filling_.empty()) return;
        filling_ = {};
        commit(filled_, filling_part_);
    }

    // A digest's stage has taken every buffer handed on so far: its hash rests until
    // the next one.
    Sha256 at_rest(std::size_t consumer, const Sha256& hash) {
        flush();
        start_stages();
        payload_.drain(consumer);
        return hash.copy();
    }

    // The threads start with the first buffer: a pass that never gets one costs none.
    void start_stages() {
        if (started_) return;
        started_ = true;
        stages_.start([this] {
            while (const auto bytes = payload_.next(kPayloadDigest)) {
                payload_sha_.update(*bytes);
                payload_.release(kPayloadDigest);
            }
        });
        stages_.start([this] {
            while (const auto bytes = payload_.next(kPartDigest)) {
                if (payload_.label(kPartDigest) != 0) part_sha_.update(*bytes);
                payload_.release(kPartDigest);
            }
        });
        stages_.start([this] {
            while (const auto bytes = payload_.next(kCompressor)) {
                xz_.write(*bytes);
                payload_.release(kCompressor);
            }
            xz_.finish();
            if (!compressing_.empty()) compressed_.publish(compressed_filled_);
            compressed_.close();
        });
        stages_.start([this] {
            while (const auto bytes = compressed_.next(0)) {
                compressed_sha_.update(*bytes);
                compressed_length_ += bytes->size();
                compressed_.release(0);
            }
        });
    }

    // On the compressing thread: the compressed stream gathered into whole buffers.
    void gather_compressed(ByteView bytes) {
        while (!bytes.empty()) {
            if (compressing_.empty()) {
                compressing_ = compressed_.acquire();
                compressed_filled_ = 0;
            }
            const std::size_t take =
                std::min(compressing_.size() - compressed_filled_, bytes.size());
            std::copy_n(bytes.begin(), take,
                        compressing_.begin() + static_cast<std::ptrdiff_t>(compressed_filled_));
            compressed_filled_ += take;
            bytes = bytes.subspan(take);
            if (compressed_filled_ == compressing_.size()) {
                compressed_.publish(compressed_filled_);
                compressing_ = {};
            }
        }
    }

    // Which thread owns what. The caller's: `filling_` and what goes with it, the payload's
    // length, `started_`. Each digest's stage: its `Sha256` while it runs; the caller reads
    // one only once the rings say its stage took every buffer (at_rest(), or after join()).
    // The compressing stage: `xz_`, `kinds_`, `compressing_`; the compressed digest's stage:
    // `compressed_sha_` and `compressed_length_`. join() hands all of them to the caller.
    BufferRing payload_;
    BufferRing compressed_;
    Sha256 payload_sha_;
    Sha256 part_sha_;
    Sha256 compressed_sha_;
    std::uint64_t payload_length_ = 0;
    std::uint64_t compressed_length_ = 0;
    PieceKinds kinds_;
    XzStreamWriter xz_;
    std::span<std::uint8_t> filling_;  // the payload buffer write() fills, if any
    std::size_t filled_ = 0;
    bool filling_part_ = false;
    std::span<std::uint8_t> compressing_;  // the compressed buffer being gathered, if any
    std::size_t compressed_filled_ = 0;
    bool started_ = false;
    // Last: its threads stop and are joined before anything they use goes.
    StageThreads stages_;
};

ContainerDigests::ContainerDigests() : state_(std::make_unique<State>()) {}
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

ContainerLayout container_layout(const ContainerPlan& plan) {
    ContainerLayout layout;
    layout.compressed_length = plan.compressed_length;
    layout.protected_length =
        rs::protected_length(static_cast<std::size_t>(plan.compressed_length));
    layout.size = image_size_for(static_cast<std::size_t>(layout.protected_length));
    return layout;
}

Json container_record(const ContainerPlan& plan, std::string_view text_metadata) {
    const ContainerLayout layout = container_layout(plan);
    Json record = Json::object();
    record["compressed_length"] = layout.compressed_length;
    record["protected_length"] = layout.protected_length;
    record["text_metadata"] = std::string(text_metadata);
    record["encoder"] = kEncoderV3;
    record["width"] = layout.size.width;
    record["height"] = layout.size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = plan.original_sha256;
    record["compressed_sha256"] = plan.compressed_sha256;
    return record;
}

// Three threads take turns on buffers: the caller's compresses the payload, a second
// one protects the compressed stream and gathers the protected bytes into whole rows,
// a third writes the rows. The image's last pixels are padded with zeros.
class ContainerImageWriter::State {
  public:
    State(std::FILE* file, const fs::path& path, const ContainerPlan& plan,
          std::string_view text_metadata, const Progress& progress)
        : State(file, path, container_layout(plan), plan, text_metadata, progress) {}

    State(std::FILE* file, const fs::path& path, const ContainerLayout& layout,
          const ContainerPlan& plan, std::string_view text_metadata, const Progress& progress)
        : progress_(progress),
          compressed_length_(layout.compressed_length),
          protected_length_(layout.protected_length),
          width_(layout.size.width),
          height_(layout.size.height),
          stride_(std::size_t{width_} * 3),
          png_(file, path, width_, height_, PNG_METADATA_KEY,
               to_record_line(container_record(plan, text_metadata))),
          parity_([this](ByteView bytes) { add_protected(bytes); }),
          kinds_(plan.kinds),
          xz_([this](ByteView bytes) { hand_over(bytes); }, &kinds_, true) {
        rows_per_batch_ = static_cast<std::uint32_t>(
            std::clamp<std::size_t>(kRowBatchBytes / std::max<std::size_t>(stride_, 1), 1,
                                    std::max<std::uint32_t>(height_, 1)));
        rows_.resize(std::size_t{rows_per_batch_} * stride_);
        rows_writing_.resize(rows_.size());
        total_ = std::uint64_t{stride_} * height_;
        filling_.reserve(kHandOverBytes);
        working_.reserve(kHandOverBytes);
        progress_.step(phase::write_image, 0, total_);
    }

    void write(ByteView payload) { xz_.write(payload); }

    void finish() {
        xz_.finish();
        dispatch();
        side_.wait();
        parity_.finish();
        png_side_.wait();
        if (parity_.bytes_in() != compressed_length_ || protected_done_ != protected_length_) {
            throw Error("Internal error: the data changed between the writer's two passes");
        }
        // The image's last pixels, past the protected bytes, are zeros.
        while (rows_written_ < height_) {
            std::fill(rows_.begin() + static_cast<std::ptrdiff_t>(filled_), rows_.end(), 0);
            filled_ = rows_.size();
            write_rows();
        }
        png_side_.wait();
        png_.finish();
        progress_.step(phase::write_image, total_, total_);
    }

  private:
    // On the caller's thread: compressed bytes are gathered and handed on in batches.
    void hand_over(ByteView bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min(kHandOverBytes - filling_.size(), bytes.size());
            filling_.insert(filling_.end(), bytes.begin(),
                            bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (filling_.size() == kHandOverBytes) dispatch();
        }
    }

    void dispatch() {
        side_.wait();
        const std::uint64_t done = std::uint64_t{rows_written_} * stride_;
        if (done >= next_report_) {
            progress_.step(phase::write_image, done, total_);
            next_report_ = done + kProgressStepBytes;
        }
        if (filling_.empty()) return;
        filling_.swap(working_);
        filling_.clear();
        side_.start([this] { parity_.write(working_); });
    }

    // On the second thread.
    void add_protected(ByteView bytes) {
        protected_done_ += bytes.size();
        if (protected_done_ > protected_length_) {
            throw Error("Internal error: the data changed between the writer's two passes");
        }
        while (!bytes.empty()) {
            const std::size_t take = std::min(rows_.size() - filled_, bytes.size());
            std::copy_n(bytes.begin(), take, rows_.begin() + static_cast<std::ptrdiff_t>(filled_));
            filled_ += take;
            bytes = bytes.subspan(take);
            if (filled_ == rows_.size()) write_rows();
        }
    }

    // Hands the filled rows to the writing thread; the last batch may hold fewer rows
    // than the buffer.
    void write_rows() {
        png_side_.wait();
        const std::uint32_t count = std::min(rows_per_batch_, height_ - rows_written_);
        rows_.swap(rows_writing_);
        png_side_.start([this, count] { png_.write_rows(rows_writing_.data(), count); });
        rows_written_ += count;
        filled_ = 0;
    }

    static constexpr std::size_t kHandOverBytes = std::size_t{1} << 20;

    // Which thread owns what: the caller's thread owns a member unless said otherwise.
    // A job of `side_` (the second thread) owns what it protects and gathers; a job of
    // `png_side_` (the third) owns the rows it writes. Each hands its members back when
    // it is waited for, and only then does another thread touch them.
    Progress progress_;  // the caller's alone: reports come from its thread
    // Set by the constructor, read by all three.
    std::uint64_t compressed_length_;
    std::uint64_t protected_length_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t stride_;
    StoredPngWriter png_;   // the third thread's while it writes; finished by the caller
    ParityEncoder parity_;  // the second thread's while it protects; finished by the caller
    PieceKinds kinds_;
    XzStreamWriter xz_;
    Bytes filling_;  // compressed bytes the caller's thread gathers
    Bytes working_;  // compressed bytes the second thread protects and writes
    // The second thread's while it runs, the caller's in finish(): rows being gathered.
    Bytes rows_;
    Bytes rows_writing_;  // the third thread's: rows being written
    std::uint32_t rows_per_batch_ = 1;
    // With `rows_`: how far the gathering got.
    std::size_t filled_ = 0;
    std::uint32_t rows_written_ = 0;
    std::uint64_t protected_done_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t next_report_ = 0;
    // Last: stopped before the members their jobs use go away.
    SideWorker png_side_;
    SideWorker side_;
};

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const ContainerPlan& plan,
                                           std::string_view text_metadata, const Progress& progress)
    : state_(std::make_unique<State>(file, path, plan, text_metadata, progress)) {}

ContainerImageWriter::~ContainerImageWriter() = default;

void ContainerImageWriter::write(ByteView payload) {
    first_failure_.run([&] { state_->write(payload); });
}

void ContainerImageWriter::finish() {
    first_failure_.run([&] { state_->finish(); });
}

}  // namespace quorb
