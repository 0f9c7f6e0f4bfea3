#pragma once
// The container writer as two passes over the payload, each a buffer at a time. The
// record in front of the pixels holds lengths and digests of the whole stream, so the
// first pass takes them and the second writes the image; the caller gives the same
// payload bytes to both.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "container/container_plan.hpp"
#include "support/bytes.hpp"
#include "support/first_failure.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"
#include "support/sha256.hpp"

namespace quorb {

// The first pass: compresses the payload only to measure and digest the stream. The
// payload's digest, the compressed stream's and, optionally, the digest of one marked
// part of the payload (the ciphertext) are taken on threads of their own while the
// caller produces the next buffer, so the pass runs at the speed of its slowest stage.
class ContainerDigests {
  public:
    // What the pass takes: all the record holds, or the payload's digests alone (and the
    // marked part's), its plan's compressed stream left to the caller.
    enum class Scope { whole, payload_only };
    explicit ContainerDigests(Scope scope = Scope::whole);
    ~ContainerDigests();
    ContainerDigests(const ContainerDigests&) = delete;
    ContainerDigests& operator=(const ContainerDigests&) = delete;

    // The next payload bytes, copied; `part` marks bytes of the part digested on its own,
    // which must be random (a ciphertext): the xz stage stores them without measuring.
    void write(ByteView payload, bool part = false);
    // The same without a copy: fill the buffer given, then commit how much of it was filled.
    std::span<std::uint8_t> buffer();
    void commit(std::size_t size, bool part = false);

    ContainerPlan finish();
    // The payload's hash as it stands after the bytes written so far.
    Sha256 payload_hash_so_far();
    // The hash of the marked part written so far.
    Sha256 part_hash_so_far();

  private:
    class State;
    std::unique_ptr<State> state_;
    FirstFailure first_failure_;  // a call that failed fails every later one
};

class ImageWriterMode;

// The second pass: the same payload compressed again, protected, laid into rows and
// written as the image `plan` was made for, with the record of container_record() in
// front. Reports phase::write_image.
// As a single pass it also takes what the first pass takes (see ContainerDigests), and
// reports phase::write_image against the expected image once its caller has reported
// its own reading; `file` must then be at its start.
class ContainerImageWriter {
  public:
    ContainerImageWriter(std::FILE* file, const std::filesystem::path& path,
                         const ContainerPlan& plan, std::string_view text_metadata,
                         const Progress& progress, const ReusedImageStart* start = nullptr);
    ContainerImageWriter(std::FILE* file, const std::filesystem::path& path, const SinglePass& pass,
                         std::string_view text_metadata, const Progress& progress);
    // Begins the image of `ahead` at once, on the writer's threads, while its container is
    // read; phase::write_image is reported from go_on_from() on.
    ContainerImageWriter(std::FILE* file, const std::filesystem::path& path,
                         const ImageStartAhead& ahead, std::string_view text_metadata,
                         const Progress& progress);
    ~ContainerImageWriter();
    ContainerImageWriter(const ContainerImageWriter&) = delete;
    ContainerImageWriter& operator=(const ContainerImageWriter&) = delete;

    // `part` marks bytes of the part digested on its own, in a single pass, which must be
    // random (a ciphertext) as for ContainerDigests::write().
    void write(ByteView payload, bool part = false);
    // The same without a copy: fill the buffer given, then commit how much of it was filled.
    std::span<std::uint8_t> buffer();
    void commit(std::size_t size, bool part = false);
    // Throws quorb::Error when the payload was not the one the record was made for.
    void finish();

    // In a single pass: the hash of the marked part written so far, and the end.
    Sha256 part_hash_so_far();
    SinglePassResult finish_single_pass();

    // With an ImageStartAhead, from the reading's thread while its container is read: the
    // two streams are surely shared up to `stream_bytes`; a lower bound than before changes
    // nothing. The image is laid that far, and no further until told more.
    void shared_up_to(std::uint64_t stream_bytes);
    // Once its container has been read: the streams part at `from`, the payload written
    // next starts at from.payload_bytes(), and `kinds` says how every piece is written.
    void go_on_from(const ReusePoint& from, const PieceKinds& kinds);
    // Then, after the payload: true when the image laid out as expected fits `plan`, whose
    // record is written in front of it (the file then holds the whole container). Throws
    // quorb::Error when `from` lies below what shared_up_to() said before.
    bool finish_going_on(const ContainerPlan& plan);

  private:
    std::unique_ptr<ImageWriterMode> mode_;  // one of three (image_writer_mode.hpp)
    FirstFailure first_failure_;             // a call that failed fails every later one
};

}  // namespace quorb
