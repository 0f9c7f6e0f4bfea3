#pragma once
// One look at a container before an operation reads it, shared by the steps that need
// its record ahead of the reading: the file's identity and the record its chunks ahead
// of the image data hold. Looked at again, the file is opened only when its identity
// changed since.
#include <filesystem>
#include <optional>

#include "container/container_reader.hpp"
#include "container/container_record.hpp"
#include "support/file_io.hpp"

namespace quorb {

class ContainerLook {
  public:
    explicit ContainerLook(std::filesystem::path path);

    // Reads the record again where the file is no longer the one looked at (another
    // program may have rewritten it); keeps what was found where it still is.
    void look_again();

    const std::filesystem::path& path() const { return path_; }
    // The record as the first look finds it, before the full reading judges it;
    // nullopt where the file holds none that reads.
    const std::optional<ContainerRecord>& record() const { return record_; }
    // The file's identity when the record was read (nullopt: no regular file).
    const std::optional<FileStamp>& stamp() const { return stamp_; }
    // The payload's first `length` bytes as stored_payload_start() gives them
    // (container_reader.hpp), from the same look.
    std::optional<Bytes> stored_payload_start(std::size_t length) const;

  private:
    void look();

    std::filesystem::path path_;
    std::optional<FileStamp> stamp_;
    std::optional<ContainerRecord> record_;
    std::optional<Bytes> stored_start_;
};

}  // namespace quorb
