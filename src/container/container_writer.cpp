#include "container/container_writer.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "container/parity/parity_encoder.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_stored_writer.hpp"
#include "container/reuse_bound.hpp"
#include "container/xz/stored_piece_trail.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "support/buffer_ring.hpp"
#include "support/error.hpp"
#include "support/ring_filler.hpp"
#include "support/sha256.hpp"
#include "support/stage_threads.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Buffers between two stages: enough for each to run ahead of the next by a few,
// so that short stalls of one do not stop the others.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kPayloadBytes = std::size_t{1} << 20;
// Compressed bytes are handed to the parity stage in whole batches of its pieces.
constexpr std::size_t kCompressedBytes = 4096 * rs::kDataBytes;
// Rows handed to the image writer at a time (at least one).
constexpr std::size_t kRowBatchBytes = std::size_t{1} << 20;
// Pixels of a reused image start read at a time.
constexpr std::size_t kReusedReadBytes = std::size_t{1} << 20;

const char* const kChangedBetweenPasses =
    "Internal error: the data changed between the writer's two passes";

// A digest's stage: every buffer the ring hands `consumer` (with `labelled_only`, those
// with a label other than 0) goes into `hash`, and its length into `bytes`.
void digest_stage(BufferRing& ring, std::size_t consumer, Sha256& hash, bool labelled_only,
                  std::uint64_t* bytes = nullptr) {
    while (const auto buffer = ring.next(consumer)) {
        if (!labelled_only || ring.label(consumer) != 0) hash.update(*buffer);
        if (bytes) *bytes += buffer->size();
        ring.release(consumer);
    }
}

}  // namespace

// The caller fills buffers of `payload_`; three threads read each of them: one takes
// the payload's digest, one the marked part's, one compresses and hands the compressed
// stream on through `compressed_` to a fourth, which digests and counts it. Taking the
// payload's digests alone, the first two run.
class ContainerDigests::State {
  public:
    explicit State(Scope scope)
        : whole_(scope == Scope::whole),
          payload_(kSlots, kPayloadBytes, whole_ ? 3 : 2),
          compressed_(kSlots, whole_ ? kPayloadBytes : 0, 1),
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

ContainerLayout container_layout_for(std::uint64_t compressed_length) {
    ContainerLayout layout;
    layout.compressed_length = compressed_length;
    layout.protected_length = rs::protected_length(static_cast<std::size_t>(compressed_length));
    layout.size = image_size_for(static_cast<std::size_t>(layout.protected_length));
    return layout;
}

ContainerLayout container_layout(const ContainerPlan& plan) {
    return container_layout_for(plan.compressed_length);
}

Json container_record(const ContainerPlan& plan, std::string_view text_metadata) {
    const ContainerLayout layout = container_layout(plan);
    Json record = Json::object();
    record["compressed_length"] = layout.compressed_length;
    record["protected_length"] = layout.protected_length;
    record["text_metadata"] = std::string(text_metadata);
    record["encoder"] = std::string(kWrittenFormatVersion.tag);
    record["width"] = layout.size.width;
    record["height"] = layout.size.height;
    record["ecc_bytes"] = ECC_BYTES;
    record["original_sha256"] = plan.original_sha256;
    record["compressed_sha256"] = plan.compressed_sha256;
    return record;
}

// Four stages, each on its own thread, with a ring of buffers between each two: the
// caller's thread fills `payload_`; a second compresses it into `compressed_`; a third
// protects the compressed stream (with the parity encoder's helpers, as many as the
// progress allows workers) and lays the protected bytes into rows, each behind its
// filter byte, in `rows_`; a fourth writes the rows. The image's last pixels are
// padded with zeros.
// A single pass adds three digest stages, as ContainerDigests has them: two more
// consumers of `payload_` and one more of `compressed_`. Its rows are laid for the
// expected width; the parity stage learns the real layout when the stream ends, and
// gives up laying rows (`missed_`) when the width turns out another.
// An image started ahead is laid out as a single pass lays it, without the digests (its
// plan comes at the end); its stages start at once, and the parity stage lays the other
// container's pixels as the bound allows before the payload's first byte arrives.
class ContainerImageWriter::State {
  public:
    State(std::FILE* file, const fs::path& path, const ContainerPlan& plan,
          std::string_view text_metadata, const Progress& progress, const ReusedImageStart* start)
        : State(file, path, container_layout(plan), plan, text_metadata, progress, start, false) {}

    State(std::FILE* file, const fs::path& path, const SinglePass& pass,
          std::string_view text_metadata, const Progress& progress)
        : State(file, path, container_layout(pass.expected), pass.expected, text_metadata, progress,
                nullptr, true) {}

    State(std::FILE* file, const fs::path& path, const ImageStartAhead& ahead,
          std::string_view text_metadata, const Progress& progress)
        : State(file, path, container_layout(ahead.expected), ahead.expected, text_metadata,
                progress, nullptr, true, &ahead) {
        start_stages();
    }

    void write(ByteView payload, bool part) {
        start_stages();
        report_progress();
        payload_in_.write(payload, part ? 1 : 0);
    }

    std::span<std::uint8_t> buffer() {
        start_stages();
        report_progress();
        return payload_in_.buffer();
    }

    void commit(std::size_t size, bool part) { payload_in_.commit(size, part ? 1 : 0); }

    void finish() {
        if (single_) throw Error("Internal error: a single pass ends with finish_single_pass()");
        start_stages();
        payload_in_.close();
        stages_.join();
        if (parity_.bytes_in() != compressed_length_ || protected_done_ != protected_length_) {
            throw Error(kChangedBetweenPasses);
        }
        png_.finish();
        progress_.step(phase::write_image, total_, total_);
    }

    Sha256 part_hash_so_far() {
        if (!digests_) throw Error("Internal error: only a single pass digests a part");
        start_stages();
        payload_in_.flush();
        payload_.drain(kPartDigest);
        return part_sha_.copy();
    }

    void shared_up_to(std::uint64_t stream_bytes) {
        if (!ahead_) throw Error("Internal error: the image was not started ahead");
        bound_.raise(stream_bytes);
    }

    void go_on_from(const ReusePoint& from, const PieceKinds& kinds) {
        if (!ahead_ || xz_) throw Error("Internal error: the image was not started ahead");
        const XzCheckpoint& at = from.checkpoint().xz;
        // The compressing stage meets them with the payload's first buffer, published later.
        kinds_ = kinds;
        xz_.emplace([this](ByteView bytes) { compressed_in_.write(bytes); }, &kinds_, true, at);
        bound_.settle(at);
    }

    bool finish_going_on(const ContainerPlan& plan) {
        if (!xz_) throw Error("Internal error: the image was not told where to go on");
        payload_in_.close();
        stages_.join();
        if (missed_) return false;
        const ContainerLayout layout = container_layout(plan);
        if (parity_.bytes_in() != layout.compressed_length) throw Error(kChangedBetweenPasses);
        png_.finish();
        const std::uint64_t total = std::uint64_t{stride_} * layout.size.height;
        progress_.step(phase::write_image, total, total);
        return png_.rewrite_header(row_limit_,
                                   to_record_line(container_record(plan, text_metadata_)));
    }

    SinglePassResult finish_single_pass() {
        start_stages();
        payload_in_.close();
        stages_.join();
        SinglePassResult result{{payload_in_.written(), compressed_seen_, payload_sha_.hex(),
                                 compressed_sha_.hex(), std::move(kinds_)},
                                false};
        if (missed_) return result;
        png_.finish();
        result.complete = png_.rewrite_header(
            row_limit_, to_record_line(container_record(result.plan, text_metadata_)));
        return result;
    }

  private:
    // The payload ring's consumers; the digests' only in a single pass.
    static constexpr std::size_t kCompressor = 0;
    static constexpr std::size_t kPayloadDigest = 1;
    static constexpr std::size_t kPartDigest = 2;
    // The compressed ring's.
    static constexpr std::size_t kParity = 0;
    static constexpr std::size_t kCompressedDigest = 1;

    State(std::FILE* file, const fs::path& path, const ContainerLayout& layout,
          const ContainerPlan& plan, std::string_view text_metadata, const Progress& progress,
          const ReusedImageStart* start, bool single, const ImageStartAhead* ahead = nullptr)
        : progress_(progress),
          start_(start),
          ahead_(ahead),
          single_(single),
          digests_(single && !ahead),
          text_metadata_(text_metadata),
          compressed_length_(layout.compressed_length),
          protected_length_(layout.protected_length),
          height_(layout.size.height),
          stride_(std::size_t{layout.size.width} * 3),
          rows_per_batch_(static_cast<std::uint32_t>(
              std::clamp<std::size_t>(kRowBatchBytes / std::max<std::size_t>(stride_, 1), 1,
                                      std::max<std::uint32_t>(height_, 1)))),
          png_(file, path, layout.size.width, height_, PNG_METADATA_KEY,
               to_record_line(container_record(plan, text_metadata))),
          payload_(kSlots, kPayloadBytes, digests_ ? 3 : 1),
          compressed_(kSlots, kCompressedBytes, digests_ ? 2 : 1),
          rows_(kSlots, rows_per_batch_ * (stride_ + 1), 1),
          payload_in_(payload_),
          compressed_in_(compressed_),
          parity_([this](ByteView bytes) { add_protected(bytes); }, progress.worker_count()),
          kinds_(single ? PieceKinds{} : plan.kinds),
          xz_(make_xz(single, start, ahead)),
          // An image of the expected width holds at most as many rows as it is wide.
          row_limit_(single ? layout.size.width : height_),
          protected_limit_(single ? std::uint64_t{stride_} * layout.size.width : protected_length_),
          stages_([this](std::exception_ptr failure) {
              payload_.fail(failure);
              compressed_.fail(failure);
              rows_.fail(failure);
              if (ahead_) bound_.fail(failure);
          }) {
        total_ = std::uint64_t{stride_} * height_;
        // A single pass's caller reports its reading first.
        if (!single_) progress_.step(phase::write_image, 0, total_);
    }

    // Started ahead, the stream's writer is made once the reading says where it goes on.
    std::optional<XzStreamWriter> make_xz(bool single, const ReusedImageStart* start,
                                          const ImageStartAhead* ahead) {
        const ByteSink sink = [this](ByteView bytes) { compressed_in_.write(bytes); };
        if (ahead) return std::nullopt;
        if (single) return std::optional<XzStreamWriter>(std::in_place, sink, &kinds_);
        if (start)
            return std::optional<XzStreamWriter>(std::in_place, sink, &kinds_, true,
                                                 start->from.checkpoint().xz);
        return std::optional<XzStreamWriter>(std::in_place, sink, &kinds_, true);
    }

    void report_progress() {
        const std::uint64_t done = std::uint64_t{rows_written_.load()} * stride_;
        if (done >= next_report_) {
            progress_.step(phase::write_image, done, total_);
            next_report_ = done + kProgressStepBytes;
        }
    }

    // The threads start with the first buffer: a writer that never gets one costs none.
    void start_stages() {
        if (started_) return;
        started_ = true;
        stages_.start([this] {
            while (const auto bytes = payload_.next(kCompressor)) {
                xz_->write(*bytes, payload_.label(kCompressor) != 0);
                payload_.release(kCompressor);
            }
            xz_->finish();
            compressed_in_.close();
        });
        stages_.start([this] {
            if (start_) lay_reused_start();
            if (ahead_) lay_start_ahead();
            while (const auto bytes = compressed_.next(kParity)) {
                parity_.write(*bytes);
                compressed_.release(kParity);
            }
            parity_.finish();
            finish_rows();
        });
        stages_.start([this] {
            while (const auto rows = rows_.next(0)) {
                const auto count = static_cast<std::uint32_t>(rows->size() / (stride_ + 1));
                png_.write_filtered_rows(rows->data(), count);
                rows_written_ += count;
                rows_.release(0);
            }
        });
        if (digests_) start_digest_stages();
    }

    void start_digest_stages() {
        stages_.start([this] { digest_stage(payload_, kPayloadDigest, payload_sha_, false); });
        stages_.start([this] { digest_stage(payload_, kPartDigest, part_sha_, true); });
        stages_.start([this] {
            digest_stage(compressed_, kCompressedDigest, compressed_sha_, false, &compressed_seen_);
        });
    }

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
            add_protected(read.first(laid));
            whole -= laid;
            read = read.subspan(laid).first(
                std::min(read.size() - laid, partial_length - partial.size()));
            partial.insert(partial.end(), read.begin(), read.end());
        }
        parity_.resume_at(stream_bytes, partial);
    }

    // On the parity stage, started ahead: the other container's whole codewords as far as
    // the bound allows, waiting for it to rise; once it is settled, the data bytes of the
    // codeword the parity goes on with, as lay_reused_start() does.
    void lay_start_ahead() {
        PixelSource& pixels = ahead_->pixels;
        Bytes buffer(kReusedReadBytes + pixels.slack());
        ByteView held;                // pixels read and not yet laid
        std::uint64_t codewords = 0;  // laid whole
        const auto take = [&](std::uint64_t at_most) {
            if (held.empty()) {
                held = ByteView(buffer.data(),
                                pixels.read_some(buffer.data(),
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
                add_protected(laid);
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
            parity_.resume_at(reached.settled->stream_bytes, partial);
            return;
        }
    }

    // On the parity stage: protected bytes laid into rows behind their filter bytes.
    void add_protected(ByteView bytes) {
        if (missed_) return;
        protected_done_ += bytes.size();
        if (protected_done_ > protected_limit_) {
            if (!single_) throw Error(kChangedBetweenPasses);
            missed_ = true;
            return;
        }
        while (!bytes.empty()) {
            if (column_ == 0) start_row();
            const std::size_t take = std::min(stride_ - column_, bytes.size());
            std::copy_n(bytes.begin(), take, row_ + 1 + column_);
            column_ += take;
            bytes = bytes.subspan(take);
            if (column_ == stride_) end_row();
        }
    }

    // On the parity stage, after the last protected byte: zeros to the image's end.
    void finish_rows() {
        if (single_ && !missed_) {
            const ContainerLayout layout = container_layout_for(parity_.bytes_in());
            if (std::size_t{layout.size.width} * 3 == stride_) {
                row_limit_ = layout.size.height;
            } else {
                missed_ = true;
            }
        }
        while (!missed_ && rows_laid_ < row_limit_) {
            if (column_ == 0) start_row();
            std::fill(row_ + 1 + column_, row_ + 1 + stride_, 0);
            column_ = stride_;
            end_row();
        }
        if (!batch_.empty()) rows_.publish(rows_in_batch_ * (stride_ + 1));
        rows_.close();
    }

    void start_row() {
        if (rows_laid_ == row_limit_) throw Error(kChangedBetweenPasses);
        if (batch_.empty()) {
            batch_ = rows_.acquire();
            rows_in_batch_ = 0;
        }
        row_ = batch_.data() + rows_in_batch_ * (stride_ + 1);
        row_[0] = 0;  // filter None
    }

    void end_row() {
        column_ = 0;
        ++rows_laid_;
        if (++rows_in_batch_ == rows_per_batch_ || rows_laid_ == row_limit_) {
            rows_.publish(rows_in_batch_ * (stride_ + 1));
            batch_ = {};
        }
    }

    // Which thread owns what. The caller's: `progress_`, `payload_in_`, `started_` and
    // the progress counters. The compressing stage: `xz_`, `kinds_`, `compressed_in_`.
    // The parity stage: `parity_`, `protected_done_`, the row being laid (`batch_` to
    // `rows_laid_`), `row_limit_`, `missed_` and the reused start's pixels. The image
    // stage: `png_` while it writes; it counts `rows_written_` for the caller's progress.
    // Each digest's stage: its `Sha256` while it runs (and `compressed_seen_`); the caller
    // reads the part's only once the ring says its stage took every buffer. join() hands
    // everything to the caller, which finishes the image. The ring buffers belong to
    // whichever side holds them.
    Progress progress_;
    // Set by the constructor, read by all.
    const ReusedImageStart* start_;
    const ImageStartAhead* ahead_;
    bool single_;
    bool digests_;  // a single pass's, not one started ahead
    std::string text_metadata_;
    std::uint64_t compressed_length_;
    std::uint64_t protected_length_;
    std::uint32_t height_;
    std::size_t stride_;
    std::uint32_t rows_per_batch_;
    StoredPngWriter png_;
    BufferRing payload_;
    BufferRing compressed_;
    BufferRing rows_;
    RingFiller payload_in_;
    RingFiller compressed_in_;
    ParityEncoder parity_;
    PieceKinds kinds_;
    std::optional<XzStreamWriter> xz_;
    std::uint32_t row_limit_;        // rows the image may have
    std::uint64_t protected_limit_;  // protected bytes its rows may hold
    bool missed_ = false;            // the image turned out not to be of the expected width
    std::uint64_t protected_done_ = 0;
    std::span<std::uint8_t> batch_;  // the rows buffer being laid, if any
    std::uint8_t* row_ = nullptr;    // the row being laid, at its filter byte
    std::size_t column_ = 0;         // bytes of the row laid so far
    std::size_t rows_in_batch_ = 0;
    std::uint32_t rows_laid_ = 0;
    std::atomic<std::uint32_t> rows_written_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t next_report_ = 0;
    Sha256 payload_sha_;
    Sha256 part_sha_;
    Sha256 compressed_sha_;
    std::uint64_t compressed_seen_ = 0;
    // Started ahead: how far the image may take the other container's pixels. Raised from
    // the reading's thread, waited on by the parity stage.
    ReuseBound bound_;
    bool started_ = false;
    // Last: its threads stop and are joined before anything they use goes.
    StageThreads stages_;
};

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const ContainerPlan& plan,
                                           std::string_view text_metadata, const Progress& progress,
                                           const ReusedImageStart* start)
    : state_(std::make_unique<State>(file, path, plan, text_metadata, progress, start)) {}

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const SinglePass& pass, std::string_view text_metadata,
                                           const Progress& progress)
    : state_(std::make_unique<State>(file, path, pass, text_metadata, progress)) {}

ContainerImageWriter::ContainerImageWriter(std::FILE* file, const fs::path& path,
                                           const ImageStartAhead& ahead,
                                           std::string_view text_metadata, const Progress& progress)
    : state_(std::make_unique<State>(file, path, ahead, text_metadata, progress)) {}

ContainerImageWriter::~ContainerImageWriter() = default;

void ContainerImageWriter::write(ByteView payload, bool part) {
    first_failure_.run([&] { state_->write(payload, part); });
}

std::span<std::uint8_t> ContainerImageWriter::buffer() {
    return first_failure_.run([&] { return state_->buffer(); });
}

void ContainerImageWriter::commit(std::size_t size, bool part) {
    first_failure_.run([&] { state_->commit(size, part); });
}

void ContainerImageWriter::finish() {
    first_failure_.run([&] { state_->finish(); });
}

Sha256 ContainerImageWriter::part_hash_so_far() {
    return first_failure_.run([&] { return state_->part_hash_so_far(); });
}

SinglePassResult ContainerImageWriter::finish_single_pass() {
    return first_failure_.run([&] { return state_->finish_single_pass(); });
}

void ContainerImageWriter::shared_up_to(std::uint64_t stream_bytes) {
    // From the reading's thread, beside the caller's: the bound is safe from both, and a
    // failure of the writer shows in its own calls.
    state_->shared_up_to(stream_bytes);
}

void ContainerImageWriter::go_on_from(const ReusePoint& from, const PieceKinds& kinds) {
    first_failure_.run([&] { state_->go_on_from(from, kinds); });
}

bool ContainerImageWriter::finish_going_on(const ContainerPlan& plan) {
    return first_failure_.run([&] { return state_->finish_going_on(plan); });
}

}  // namespace quorb
