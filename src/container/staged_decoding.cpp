#include "container/staged_decoding.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <span>

#include "container/container_format.hpp"
#include "container/parity/parity_corrector.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/stream_reuse.hpp"
#include "container/xz/xz_stream_decoder.hpp"
#include "support/buffer_ring.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/race_annotations.hpp"
#include "support/sha256.hpp"
#include "support/stage_threads.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Protected bytes handed on at a time: whole codewords, about 1 MiB.
constexpr std::size_t kBatchBytes = rs::kCodewordBytes * 4096;
// Buffers in each ring: enough that a stage seldom waits for a slower neighbour's
// momentary stall, few enough to keep memory small.
constexpr std::size_t kRingSlots = 4;
// The consumers of the compressed stream's ring.
constexpr std::size_t kDigestConsumer = 0;
constexpr std::size_t kDecompressionConsumer = 1;

class StagedDecoder {
  public:
    StagedDecoder(PixelSource& source, std::size_t protected_bytes, bool parity, PayloadSink& sink,
                  const Progress& progress, const fs::path& path, ParityUse use)
        : source_(source),
          protected_bytes_(protected_bytes),
          parity_(parity),
          sink_(sink),
          progress_(progress),
          path_(path),
          total_(parity ? rs::data_length(protected_bytes) : protected_bytes),
          pixel_slot_bytes_(std::min(kBatchBytes, protected_bytes) + source.slack() +
                            rs::kCodewordBytes),
          trail_(sink.compressed_trail()),
          compressed_(kRingSlots, parity ? rs::data_length(pixel_slot_bytes_) : pixel_slot_bytes_,
                      2),
          parity_corrector_(use == ParityUse::check,
                            parity && use == ParityUse::check ? progress.worker_count() : 1),
          xz_(output_limit(max_data_length(total_))) {
        if (parity_) pixels_.emplace(kRingSlots, pixel_slot_bytes_, 1);
    }

    StagedReading run() {
        StageThreads threads([this](std::exception_ptr failure) {
            if (pixels_) pixels_->fail(failure);
            compressed_.fail(failure);
        });
        if (parity_) threads.start([this] { correct_parity(); });
        threads.start([this] { hash_compressed(); });
        threads.start([this] { decompress_stage(); });
        try {
            read_pixels();
        } catch (...) {
            threads.fail(std::current_exception());
        }
        threads.join();

        StagedReading reading;
        reading.corrected_blocks = parity_corrector_.corrected_blocks();
        if (image_failure_) {
            reading.image_failure = image_failure_;
            return reading;
        }
        if (parity_failure_) {
            reading.failure = parity_failure_;
            return reading;
        }
        decode({}, true);
        progress_.step(phase::decompress, total_, total_);
        reading.failure = decompression_failure_;
        reading.compressed_sha256 = digest_.hex();
        reading.data_length = delivered_;
        reading.digest_taken = true;
        return reading;
    }

  private:
    // The caller's thread. Buffers end on a codeword's boundary (but for the last), so
    // the bytes of a row past it start the next buffer. An image that does not read ends
    // the stream where it stopped: the stages still take what came before, as one pass
    // front to back would.
    void read_pixels() {
        BufferRing& out = parity_ ? *pixels_ : compressed_;
        std::array<std::uint8_t, rs::kCodewordBytes> carried{};
        std::size_t carry = 0;
        std::size_t remaining = protected_bytes_;
        while (remaining > 0) {
            report_decompression();
            const std::span<std::uint8_t> slot = out.acquire();
            std::memcpy(slot.data(), carried.data(), carry);
            std::size_t filled = carry;
            const std::size_t wanted = std::min(kBatchBytes, remaining);
            const bool read = image_read([&] {
                while (filled < wanted) {
                    filled += source_.read_some(slot.data() + filled, wanted - filled);
                }
            });
            if (!read) break;
            std::size_t batch = std::min(filled, remaining);
            if (batch < remaining) batch -= batch % rs::kCodewordBytes;
            carry = batch < remaining ? filled - batch : 0;
            std::memcpy(carried.data(), slot.data() + batch, carry);
            out.publish(batch);
            remaining -= batch;
            published_ = true;
        }
        if (!image_failure_) image_read([&] { source_.finish(); });
        out.close();
    }

    template <class Read>
    bool image_read(Read&& read) {
        try {
            read();
            return true;
        } catch (const Error&) {
            image_failure_ = std::current_exception();
            return false;
        }
    }

    // The caller's thread, on the decompression thread's behalf: every report comes
    // from the thread that runs the reading.
    void report_decompression() {
        if (!published_) return;
        const std::uint64_t taken = taken_.load(std::memory_order_relaxed);
        if (taken < next_report_) return;
        progress_.step(phase::decompress, taken, total_);
        next_report_ = taken + kProgressStepBytes;
    }

    // The parity thread. After a parity failure the compressed stream ends there, and
    // the pixels are still taken to their end.
    void correct_parity() {
        std::size_t first_block = 0;
        while (const std::optional<ByteView> batch = pixels_->next(0)) {
            if (!parity_failure_) correct_batch(*batch, first_block);
            first_block += batch->size() / rs::kCodewordBytes;
            pixels_->release(0);
        }
        compressed_.close();
    }

    void correct_batch(ByteView batch, std::size_t first_block) {
        const std::span<std::uint8_t> out = compressed_.acquire();
        std::size_t length = 0;
        try {
            length = parity_corrector_.correct(batch, first_block, out.data());
        } catch (const Error&) {
            parity_failure_ = std::current_exception();
            compressed_.close();
            return;
        }
        compressed_.publish(length);
    }

    // The digest thread.
    void hash_compressed() {
        while (const std::optional<ByteView> batch = compressed_.next(kDigestConsumer)) {
            if (trail_) {
                trail_->observe(*batch, digest_);
            } else {
                digest_.update(*batch);
            }
            compressed_.release(kDigestConsumer);
        }
    }

    // The decompression thread. A stop asked for is heard here too, so that a slow sink
    // does not hold the reading up.
    void decompress_stage() {
        while (const std::optional<ByteView> batch = compressed_.next(kDecompressionConsumer)) {
            progress_.cancellation.throw_if_requested();
            // liblzma reads these bytes unseen by ThreadSanitizer.
            announce_read(batch->data(), batch->size());
            decode(*batch, false);
            taken_.fetch_add(batch->size(), std::memory_order_relaxed);
            compressed_.release(kDecompressionConsumer);
        }
    }

    // A decompression failure is kept: the stream is still hashed to its end.
    void decode(ByteView in, bool last) {
        if (decompression_failure_) return;
        do {
            ByteView out;
            try {
                out = xz_.decode(in, last);
            } catch (const Error& e) {
                decompression_failure_ = std::make_exception_ptr(
                    Error(file_failure_text("Cannot read", path_to_utf8(path_),
                                            std::string("its compressed data cannot be "
                                                        "decompressed: ") +
                                                e.what())));
                return;
            }
            if (!out.empty()) sink_.write(out);
            delivered_ += out.size();
        } while (!xz_.ended() && (last || !in.empty()));
    }

    // Set before the threads start; every thread reads them.
    PixelSource& source_;  // the caller's thread alone reads from it
    const std::size_t protected_bytes_;
    const bool parity_;
    PayloadSink& sink_;
    const Progress& progress_;  // reports from the caller's thread; stops heard anywhere
    const fs::path& path_;
    const std::uint64_t total_;
    const std::size_t pixel_slot_bytes_;
    ReuseTrail* const trail_;  // the digest thread's until it is joined
    // The caller's thread fills `pixels_` (only with parity), the parity thread takes it
    // and fills `compressed_`; without parity the caller fills `compressed_` directly.
    // The digest and decompression threads take every buffer of `compressed_`.
    std::optional<BufferRing> pixels_;
    BufferRing compressed_;
    // The caller's thread alone.
    std::exception_ptr image_failure_;
    bool published_ = false;
    std::uint64_t next_report_ = 0;
    // The parity thread's until it is joined.
    ParityCorrector parity_corrector_;
    std::exception_ptr parity_failure_;
    // The digest thread's until it is joined.
    Sha256 digest_;
    // The decompression thread's until it is joined, then the caller's.
    XzStreamDecoder xz_;
    std::exception_ptr decompression_failure_;
    std::uint64_t delivered_ = 0;
    // Compressed bytes decompressed so far: the decompression thread adds, the caller
    // reads it for the progress report.
    std::atomic<std::uint64_t> taken_{0};
};

}  // namespace

StagedReading decode_in_stages(PixelSource& source, std::size_t protected_bytes, bool parity,
                               PayloadSink& sink, const Progress& progress, const fs::path& path,
                               ParityUse use) {
    return StagedDecoder(source, protected_bytes, parity, sink, progress, path, use).run();
}

}  // namespace quorb
