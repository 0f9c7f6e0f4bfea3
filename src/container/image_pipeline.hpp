#pragma once
// The stages every mode of the image writer runs, each on its own thread, with a ring of
// buffers between each two: the caller's thread fills the payload ring; a second stage
// compresses it into the compressed ring; a third protects the compressed stream (with
// the parity encoder's helpers, as many as the progress allows workers) and lays the
// protected bytes into rows (ImageRows); a fourth writes the rows. A mode may add
// consumers of the two first rings (a single pass's digests), lay pixels of its own
// before the stream on the parity stage (a reused image start), and tell the compressing
// stage how to write the stream only once it knows (an image started ahead).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/container_plan.hpp"
#include "container/image_rows.hpp"
#include "container/parity/parity_encoder.hpp"
#include "container/png/png_stored_writer.hpp"
#include "container/stage_buffers.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "support/buffer_ring.hpp"
#include "support/progress.hpp"
#include "support/ring_filler.hpp"
#include "support/stage_threads.hpp"

namespace quorb {

struct XzCheckpoint;

// What a mode makes its stages for.
struct ImageSetup {
    ContainerLayout layout;
    // The record written in front of the image, until a mode writes it again.
    const ContainerPlan& plan;
    std::string_view text_metadata;
    const Progress& progress;
    // Laid out for guessed lengths (see ImageRows); its caller reports its own reading
    // first, so the image's progress starts later.
    bool expected = false;
    // More consumers of the payload ring and the compressed ring than the stages' own.
    std::size_t payload_digests = 0;
    std::size_t compressed_digests = 0;
    // Run on the parity stage before the stream: pixels laid ahead of it.
    std::function<void()> lay_start;
    // Run on any stage's failure, after the rings are failed.
    std::function<void(std::exception_ptr)> on_failure;
};

class ImagePipeline {
  public:
    // The payload ring's consumers: the compressor, then a mode's digests.
    static constexpr std::size_t kCompressor = 0;
    static constexpr std::size_t kFirstPayloadDigest = 1;
    // The compressed ring's: the parity stage, then a mode's digests.
    static constexpr std::size_t kParity = 0;
    static constexpr std::size_t kFirstCompressedDigest = 1;

    ImagePipeline(std::FILE* file, const std::filesystem::path& path, ImageSetup setup);

    // How the compressing stage writes the stream: with the kinds recorded in `kinds` (or,
    // with `replay`, taken from there), going on from `from` when it is given. Before the
    // payload's first buffer; once.
    void compress_with(PieceKinds kinds, bool replay, const XzCheckpoint* from = nullptr);
    bool compressing() const { return xz_.has_value(); }

    // The caller's side.
    void write(ByteView payload, bool part);
    std::span<std::uint8_t> buffer();
    void commit(std::size_t size, bool part);
    // The threads start with the first buffer: a writer that never gets one costs none.
    void start();
    // Every payload buffer handed on has been taken by the payload ring's `consumer`.
    void drain_payload(std::size_t consumer);
    // The payload's end: the stages finish and are joined.
    void end();
    void add_stage(std::function<void()> stage) { extra_stages_.push_back(std::move(stage)); }

    // On the parity stage, from `lay_start`: protected bytes laid as they are, then where
    // the parity goes on.
    void lay(ByteView protected_bytes) { rows_.add(protected_bytes); }
    void resume_parity_at(std::uint64_t stream_bytes, ByteView partial) {
        parity_.resume_at(stream_bytes, partial);
    }

    // After end().
    std::uint64_t payload_written() const { return payload_in_.written(); }
    std::uint64_t compressed_in() const { return parity_.bytes_in(); }
    PieceKinds take_kinds() { return std::move(kinds_); }
    const ImageRows& rows() const { return rows_; }
    StoredPngWriter& png() { return png_; }
    // The rows of the image's layout, `height` rows high, reported written.
    void report_done(std::uint32_t height);
    // The image's whole layout reported written.
    void report_done() { report_done(height_); }

    BufferRing& payload_ring() { return payload_; }
    BufferRing& compressed_ring() { return compressed_; }

  private:
    void report_progress();

    // Which thread owns what. The caller's: `progress_`, `payload_in_`, `started_` and
    // the progress counters. The compressing stage: `xz_`, `kinds_`, `compressed_in_`.
    // The parity stage: `parity_` and `rows_`. The image stage: `png_` while it writes; it
    // counts `rows_written_` for the caller's progress. join() hands everything to the
    // caller, which finishes the image. The ring buffers belong to whichever side holds
    // them.
    Progress progress_;
    std::uint32_t height_;
    std::size_t stride_;
    std::function<void()> lay_start_;
    std::function<void(std::exception_ptr)> on_failure_;
    std::vector<std::function<void()>> extra_stages_;
    StoredPngWriter png_;
    BufferRing payload_;
    BufferRing compressed_;
    BufferRing rows_ring_;
    RingFiller payload_in_;
    RingFiller compressed_in_;
    ImageRows rows_;
    ParityEncoder parity_;
    PieceKinds kinds_;
    std::optional<XzStreamWriter> xz_;
    std::atomic<std::uint32_t> rows_written_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t next_report_ = 0;
    bool started_ = false;
    // Last: its threads stop and are joined before anything they use goes.
    StageThreads stages_;
};

}  // namespace quorb
