#pragma once
// The readers under test take a path, so each input is written to one file in a
// private folder (on tmpfs when /dev/shm exists) that is reused for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace quorb::fuzz {

class FuzzInputFile {
  public:
    explicit FuzzInputFile(const std::string& name) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        // A folder no other process uses: a random name, taken only if it is new.
        std::mt19937_64 random{std::random_device{}()};
        do {
            folder_ = base / ("quorb-fuzz-" + std::to_string(random()));
        } while (!fs::create_directory(folder_));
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
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        file.close();
        if (!file) std::abort();
        return path_;
    }

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace quorb::fuzz
