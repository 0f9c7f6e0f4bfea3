#pragma once
// The readers under test take a path, so each input is written to one file in a
// private folder (on tmpfs when /dev/shm exists) that is reused for every input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorb::fuzz {

class FuzzInputFile {
  public:
    explicit FuzzInputFile(const std::string& name) {
        namespace fs = std::filesystem;
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        folder_ = base / ("quorb-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        path_ = folder_ / name;
    }
    ~FuzzInputFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Replaces the file's content with the input; aborts when the file cannot be written,
    // since every later run would test nothing.
    const std::filesystem::path& write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) std::abort();
        const bool ok = (size == 0 || std::fwrite(data, 1, size, file) == size);
        if (std::fclose(file) != 0 || !ok) std::abort();
        return path_;
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace quorb::fuzz
