#include "container/container_reader.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/png_encoder.hpp"
#include "container/png_reader.hpp"
#include "container/reed_solomon.hpp"
#include "container/xz_stream_decoder.hpp"
#include "support/error.hpp"
#include "support/memory_exhaustion.hpp"
#include "support/paths.hpp"
#include "support/sha256.hpp"
#include "support/side_worker.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Protected bytes decoded at a time: whole codewords, about 1 MiB.
constexpr std::size_t kBatchBytes = rs::kCodewordBytes * 4096;
// Rows read from libpng at a time (at least one).
constexpr std::size_t kRowBufferBytes = std::size_t{1} << 20;

// Where the protected bytes come from: libpng row by row, or an image held whole.
class PixelSource {
  public:
    virtual ~PixelSource() = default;
    // The next `size` pixel bytes; never more than the image holds.
    virtual void read(std::uint8_t* out, std::size_t size) = 0;
    // Reads what is left of the file, so that its faults are found as a whole read finds them.
    virtual void finish() = 0;
};

class MemorySource : public PixelSource {
  public:
    explicit MemorySource(ByteView pixels) : pixels_(pixels) {}
    void read(std::uint8_t* out, std::size_t size) override {
        std::memcpy(out, pixels_.data() + pos_, size);
        pos_ += size;
    }
    void finish() override {}

  private:
    ByteView pixels_;
    std::size_t pos_ = 0;
};

class RowSource : public PixelSource {
  public:
    RowSource(PngRowReader& png, const Progress& progress)
        : png_(png),
          progress_(progress),
          stride_(std::size_t{png.width()} * 3),
          total_(std::uint64_t{stride_} * png.height()),
          rows_per_fill_(static_cast<std::uint32_t>(
              std::clamp<std::size_t>(kRowBufferBytes / stride_, 1, png.height()))),
          rows_(rows_per_fill_ * stride_) {}

    void read(std::uint8_t* out, std::size_t size) override {
        while (size > 0) {
            if (pos_ == filled_) fill();
            const std::size_t n = std::min(size, filled_ - pos_);
            std::memcpy(out, rows_.data() + pos_, n);
            out += n;
            size -= n;
            pos_ += n;
        }
    }

    void finish() override {
        while (next_row_ < png_.height()) fill();
        png_.finish();
        progress_.step(phase::read_image, total_, total_);
    }

  private:
    void fill() {
        const std::uint64_t done = std::uint64_t{next_row_} * stride_;
        progress_.cancellation.throw_if_requested();
        if (done >= next_report_) {
            progress_.step(phase::read_image, done, total_);
            next_report_ = done + kProgressStepBytes;
        }
        const std::uint32_t count = std::min(rows_per_fill_, png_.height() - next_row_);
        png_.read_rows(rows_.data(), count);
        next_row_ += count;
        filled_ = std::size_t{count} * stride_;
        pos_ = 0;
    }

    PngRowReader& png_;
    const Progress& progress_;
    std::size_t stride_;
    std::uint64_t total_;
    std::uint32_t rows_per_fill_;
    Bytes rows_;
    std::uint32_t next_row_ = 0;
    std::size_t filled_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t next_report_ = 0;
};

// Takes the compressed stream as it passes: its digest and, through the decompressor,
// the payload for the sink. A decompression failure is kept, and the stream still
// hashed to its end.
class CompressedStage {
  public:
    CompressedStage(PayloadSink& sink, std::uint64_t total, const Progress& progress,
                    const fs::path& path)
        : sink_(sink),
          total_(total),
          progress_(progress),
          path_(path),
          xz_(output_limit(max_data_length(total))) {}

    void take(ByteView compressed) {
        if (taken_ >= next_report_) {
            progress_.step(phase::decompress, taken_, total_);
            next_report_ = taken_ + kProgressStepBytes;
        }
        // The digest of this batch is taken on a second core while the next one is read
        // and decoded; the caller gives the batch back through reclaim().
        wait_for_digest();
        hashed_ = compressed.data();
        hashing_.start([this, compressed] { digest_.update(compressed); });
        decompress(compressed, false);
        taken_ += compressed.size();
    }

    void finish() {
        decompress({}, true);
        progress_.step(phase::decompress, total_, total_);
    }

    // Before the caller writes into `buffer` again: the digest job that may still read
    // it ends first. A batch skipped after a parity failure never reaches take(), so
    // this, not the next take(), is what keeps the two threads off the same bytes.
    void reclaim(const Bytes& buffer) {
        if (hashed_ >= buffer.data() && hashed_ < buffer.data() + buffer.size()) {
            wait_for_digest();
        }
    }

    std::exception_ptr failure() const { return failure_; }
    std::string digest() {
        wait_for_digest();
        return digest_.hex();
    }
    std::uint64_t delivered() const { return delivered_; }

  private:
    void wait_for_digest() {
        hashing_.wait();
        hashed_ = nullptr;
    }

    void decompress(ByteView in, bool last) {
        if (failure_) return;
        do {
            ByteView out;
            try {
                out = xz_.decode(in, last);
            } catch (const Error& e) {
                failure_ = std::make_exception_ptr(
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

    // The caller's thread owns every member but `digest_`, which the job of `hashing_`
    // alone updates while it runs; the caller reads it only after waiting for the job.
    PayloadSink& sink_;
    std::uint64_t total_;
    const Progress& progress_;
    const fs::path& path_;
    Sha256 digest_;
    XzStreamDecoder xz_;
    std::exception_ptr failure_;
    std::uint64_t taken_ = 0;
    std::uint64_t next_report_ = 0;
    std::uint64_t delivered_ = 0;
    const std::uint8_t* hashed_ = nullptr;  // start of the batch the digest job reads
    SideWorker hashing_;                    // last: its job ends before the members it uses go
};

// One reading's outcome. Failures are kept rather than thrown, so that the digest
// warning of the reading finally reported can be printed ahead of its failure.
struct Reading {
    StreamedContainer container;
    bool digest_taken = false;
    std::exception_ptr failure;        // the parity or the decompressor met damage
    std::exception_ptr image_failure;  // the file does not read as a PNG image
};

Reading image_failed() {
    Reading reading;
    reading.image_failure = std::current_exception();
    return reading;
}

// From `protected_bytes` pixel bytes of `source` to the sink. After a parity
// failure the image is still read to its end: a file that does not read is the fault
// reported first, as a whole-image read would.
Reading decode_protected(PixelSource& source, std::size_t protected_bytes, Json record,
                         PayloadSink& sink, const Progress& progress, const fs::path& path) {
    const bool parity = parity_protected(record);
    Reading reading;
    reading.container.record = std::move(record);
    const std::uint64_t total = parity ? rs::data_length(protected_bytes) : protected_bytes;
    // Two batches take turns: one is hashed while the other is read (declared ahead of
    // the stage, whose hashing must end before they go).
    Bytes batches[2] = {Bytes(std::min(kBatchBytes, protected_bytes)),
                        Bytes(std::min(kBatchBytes, protected_bytes))};
    CompressedStage stage(sink, total, progress, path);
    for (std::size_t done = 0, turn = 0; done < protected_bytes; turn ^= 1) {
        Bytes& batch = batches[turn];
        const std::size_t n = std::min(kBatchBytes, protected_bytes - done);
        stage.reclaim(batch);
        try {
            source.read(batch.data(), n);
        } catch (const Error&) {
            return image_failed();
        }
        const std::size_t first_block = done / rs::kCodewordBytes;
        done += n;
        if (reading.failure) continue;
        ByteView compressed(batch.data(), n);
        if (parity) {
            try {
                std::size_t corrected = 0;
                compressed = compressed.first(
                    rs::decode_into(batch.data(), n, batch.data(), &corrected, first_block));
                reading.container.corrected_blocks += corrected;
            } catch (const Error&) {
                reading.failure = std::current_exception();
                continue;
            }
        }
        stage.take(compressed);
    }
    try {
        source.finish();
    } catch (const Error&) {
        return image_failed();
    }
    if (reading.failure) return reading;
    stage.finish();
    reading.failure = stage.failure();
    reading.container.compressed_sha256 = stage.digest();
    reading.container.data_length = stage.delivered();
    reading.digest_taken = true;
    return reading;
}

Reading decode_held(ProtectedData data, PayloadSink& sink, const Progress& progress,
                    const fs::path& path) {
    MemorySource source(data.protected_bytes);
    return decode_protected(source, data.protected_bytes.size(), std::move(data.record), sink,
                            progress, path);
}

// Interlaced images, and records after the image data, need the image whole. Only
// files the writer did not make take this path (an image saved again interlaced, or with
// its record moved behind the image data), and it holds the decoded image: width x
// height x 3 bytes, about the file's size for a container, plus a row pointer per row.
Reading whole_image_reading(const fs::path& path, PayloadSink& sink, const Progress& progress) {
    std::optional<DecodedPng> image;
    try {
        image = read_png_rgb(path, PNG_METADATA_KEY, progress, container_image_check(path));
    } catch (const Error&) {
        return image_failed();
    }
    return decode_held(protected_data_of(std::move(*image), path), sink, progress, path);
}

Reading normal_reading(const fs::path& path, PayloadSink& sink, const Progress& progress) {
    std::optional<PngRowReader> png;
    try {
        png.emplace(path, PNG_METADATA_KEY, container_image_check(path));
    } catch (const Error&) {
        return image_failed();
    }
    if (!png->row_by_row() || !png->text()) {
        png.reset();
        return whole_image_reading(path, sink, progress);
    }
    RowSource source(*png, progress);
    Json record;
    std::size_t length = 0;
    try {
        record = record_of_text(png->text(), path);
        const std::uint64_t pixels = std::uint64_t{png->width()} * 3 * png->height();
        length =
            static_cast<std::size_t>(std::min<std::uint64_t>(protected_length_of(record), pixels));
        parity_protected(record);
    } catch (const Error&) {
        // A whole-image read meets a damaged image before it judges the record.
        try {
            source.finish();
        } catch (const Error&) {
            return image_failed();
        }
        throw;
    }
    return decode_protected(source, length, std::move(record), sink, progress, path);
}

// Reads the container normally; when the image does not decode, or the parity or the
// decompressor finds damage it cannot get past, reads it again with the salvage
// reader, whose pixels keep a damaged header or filter byte from spreading. When the
// salvage reader cannot read the file, the normal reading's failure stands. The
// second reading holds what salvaged_protected_data() holds (png_salvage.hpp).
Reading read_stream(const fs::path& path, PayloadSink& sink, const Progress& progress) {
    Reading reading = normal_reading(path, sink, progress);
    if (!reading.image_failure && !reading.failure) return reading;
    progress.cancellation.throw_if_requested();
    if (std::optional<ProtectedData> salvaged = salvaged_protected_data(path)) {
        sink.restart();
        Reading rebuilt = decode_held(std::move(*salvaged), sink, progress, path);
        rebuilt.container.image_rebuilt = true;
        return rebuilt;
    }
    if (reading.image_failure) std::rethrow_exception(reading.image_failure);
    return reading;
}

}  // namespace

StreamedContainer stream_binary_from_png(const fs::path& png_path, PayloadSink& sink,
                                         std::ostream& out, const Progress& progress) {
    return reporting_memory_exhaustion("Cannot read", png_path, [&] {
        Reading reading = read_stream(png_path, sink, progress);
        if (reading.digest_taken) {
            warn_on_compressed_digest_mismatch(reading.container.record,
                                               reading.container.compressed_sha256, out);
        }
        if (reading.failure) std::rethrow_exception(reading.failure);
        return std::move(reading.container);
    });
}

}  // namespace quorb
