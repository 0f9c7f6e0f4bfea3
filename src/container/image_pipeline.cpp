/*
 * Carries a payload through compression and parity into PNG rows, one thread a step, each looping
 * until the ring it reads gives nothing more. The end travels the same way: end() closes the
 * payload ring, the compressor then finishes its stream and closes the compressed ring, and the
 * parity stage finishes the rows. compress_with() has to come before the payload's first buffer or
 * its end, since the compressor uses `xz_` unchecked.
 */
#include "container/image_pipeline.hpp"

#include "container/container_format.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/xz/stored_piece_trail.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Compressed bytes are handed to the parity stage in whole batches of its pieces.
constexpr std::size_t kCompressedBytes = 4096 * rs::kDataBytes;

}  // namespace

// A row takes three bytes a pixel plus PNG's filter byte, which `stride_` leaves out: 1000 pixels
// make a stride of 3000 and 3001 bytes in the rows ring.
ImagePipeline::ImagePipeline(std::FILE* file, const fs::path& path, ImageSetup setup)
    : progress_(setup.progress),
      height_(setup.layout.size.height),
      stride_(std::size_t{setup.layout.size.width} * 3),
      lay_start_(std::move(setup.lay_start)),
      on_failure_(std::move(setup.on_failure)),
      png_(file, path, setup.layout.size.width, height_, PNG_METADATA_KEY,
           to_record_line(container_record(setup.plan, setup.text_metadata))),
      payload_(kStageSlots, kPayloadBufferBytes, 1 + setup.payload_digests),
      compressed_(kStageSlots, kCompressedBytes, 1 + setup.compressed_digests),
      rows_ring_(kStageSlots, ImageRows::rows_per_batch(stride_, height_) * (stride_ + 1), 1),
      payload_in_(payload_),
      compressed_in_(compressed_),
      rows_(rows_ring_, setup.layout, setup.expected),
      parity_([this](ByteView bytes) { rows_.add(bytes); }, setup.progress.worker_count()),
      stages_([this](std::exception_ptr failure) {
          // Every ring is failed, since a thread may be waiting on any of them.
          payload_.fail(failure);
          compressed_.fail(failure);
          rows_ring_.fail(failure);
          if (on_failure_) on_failure_(failure);
      }) {
    total_ = std::uint64_t{stride_} * height_;
    // A single pass's caller reports its reading first.
    if (!setup.expected) progress_.step(phase::write_image, 0, total_);
}

void ImagePipeline::compress_with(PieceKinds kinds, bool replay, const XzCheckpoint* from) {
    const ByteSink sink = [this](ByteView bytes) { compressed_in_.write(bytes); };
    // The compressing stage meets them with the payload's first buffer, published later.
    kinds_ = std::move(kinds);
    if (from) {
        xz_.emplace(sink, &kinds_, replay, *from);
    } else {
        xz_.emplace(sink, &kinds_, replay);
    }
}

void ImagePipeline::write(ByteView payload, bool part) {
    start();
    report_progress();
    payload_in_.write(payload, part ? 1 : 0);
}

std::span<std::uint8_t> ImagePipeline::buffer() {
    start();
    report_progress();
    return payload_in_.buffer();
}

void ImagePipeline::commit(std::size_t size, bool part) {
    payload_in_.commit(size, part ? 1 : 0);
}

void ImagePipeline::drain_payload(std::size_t consumer) {
    start();
    // Hands on the part-filled buffer first; draining reaches only buffers already in the ring.
    payload_in_.flush();
    payload_.drain(consumer);
}

void ImagePipeline::end() {
    // For an empty payload nothing has started yet, and the stream and rows still need their
    // ending.
    start();
    payload_in_.close();
    stages_.join();
}

void ImagePipeline::report_done(std::uint32_t height) {
    const std::uint64_t total = std::uint64_t{stride_} * height;
    progress_.step(phase::write_image, total, total);
}

void ImagePipeline::report_progress() {
    const std::uint64_t done = std::uint64_t{rows_written_.load()} * stride_;
    // `next_report_` starts at zero, so the first call reports even with no row written.
    if (done >= next_report_) {
        progress_.step(phase::write_image, done, total_);
        next_report_ = done + kProgressStepBytes;
    }
}

void ImagePipeline::start() {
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
        if (lay_start_) lay_start_();
        while (const auto bytes = compressed_.next(kParity)) {
            parity_.write(*bytes);
            compressed_.release(kParity);
        }
        // The encoder may still pass bytes to `rows_` here, so the rows are finished after it.
        parity_.finish();
        rows_.finish(parity_.bytes_in());
    });
    stages_.start([this] {
        while (const auto rows = rows_ring_.next(0)) {
            // With a stride of 3000, a buffer of 30010 bytes holds 10 rows.
            const auto count = static_cast<std::uint32_t>(rows->size() / (stride_ + 1));
            png_.write_filtered_rows(rows->data(), count);
            rows_written_ += count;
            rows_ring_.release(0);
        }
    });
    // Read once: a stage added after the start never runs.
    for (const std::function<void()>& stage : extra_stages_) stages_.start(stage);
}

}  // namespace quorb
