#pragma once
// Reading a file front to back, a buffer at a time.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace quorb {

class FileReader {
  public:
    // Throws quorb::Error "Cannot read '<path>': <reason>".
    explicit FileReader(const std::filesystem::path& path);

    // Fills `out` as far as the file goes; returns the bytes read, fewer than asked only
    // at the end of the file.
    std::size_t read(std::span<std::uint8_t> out);

    // The file's size when it was opened, when the system could tell.
    std::optional<std::uint64_t> size_when_opened() const { return size_; }

  private:
    std::filesystem::path path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::optional<std::uint64_t> size_;
};

}  // namespace quorb
