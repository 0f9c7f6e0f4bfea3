#pragma once
// The container an unseal writes again, begun while the container is still being read:
// its image's start is the image read, taken as far as the reading has found the
// compressed stream shared (ImageStartAhead). Once the reading has ended, only the rest
// is left to write.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "container/container.hpp"
#include "sealing/operations/sealed_container_writer.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

class RewriteAhead {
  public:
    // Begins writing `target` (the container read at `container`, or the file it links to)
    // for the container whose record a first look found. Null where it cannot begin or
    // would not help: a container without parity or with too little room beside it for
    // the restored file and a second container, an image that does not read row by row,
    // or a single worker (`progress`). The target is replaced only while it is still
    // `replaces`.
    static std::unique_ptr<RewriteAhead> begin(const std::filesystem::path& container,
                                               const std::filesystem::path& target,
                                               const ContainerRecord& record,
                                               const Progress& progress,
                                               const ExpectedTarget& replaces);
    ~RewriteAhead();
    RewriteAhead(const RewriteAhead&) = delete;
    RewriteAhead& operator=(const RewriteAhead&) = delete;

    // From the reading's thread: the stream read has the stored form up to `stream_bytes`.
    void shared_up_to(std::uint64_t stream_bytes);

    // After the reading: writes the rest from `from`, a checkpoint of `read`, for `plan`,
    // `chain_json` and `extension`, and renames the container into place. False, with the
    // file begun removed, when the image begun does not fit (the width or the record's
    // length turned out another, or `from` lies below what the reading had found shared)
    // or could not be read on: the caller writes the container another way. Throws the file
    // system's failure to write, which another way would only meet again.
    bool finish(const ReusePoint& from, const ContainerPlan& plan, const ContainerRead& read,
                const std::string& chain_json, const std::string& extension);
    // Removes the file begun, leaving its room to another way of writing.
    void drop();

  private:
    RewriteAhead() = default;

    std::string extension_;  // the one the record begun names
    // Declared in the order they are needed; dropped in reverse.
    std::optional<AtomicFileWriter> writer_;
    std::unique_ptr<PixelSource> old_;
    std::unique_ptr<ImageStartAhead> start_;
    std::unique_ptr<ContainerImageWriter> image_;
};

}  // namespace quorb
