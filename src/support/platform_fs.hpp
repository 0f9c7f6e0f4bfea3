#pragma once
// The few file calls that differ between Windows and POSIX.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace quorb {

// fopen with a path that may hold any Unicode characters; errno is set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Moves to an absolute offset, also beyond 2 GiB; false on failure.
bool seek_file(std::FILE* file, std::uint64_t offset);

// Installed physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// Pushes written data to the storage device; false on failure with errno set.
bool sync_file(std::FILE* file);

// The folder where this user's programs keep short-lived files: the runtime folder,
// else the cache folder (on Windows the local application-data folder); nullopt when
// the environment names none.
std::optional<std::filesystem::path> user_runtime_folder();

enum class LockAttempt { taken, busy, unsupported };

// An open lock file for an exclusive advisory lock (flock, LockFileEx). Each object
// is its own open file, so two objects exclude each other also within one process.
// Closing the file releases the lock, also when the program is killed.
class LockFile {
  public:
    // Opens or creates the file; is_open() tells whether that worked.
    explicit LockFile(const std::filesystem::path& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool is_open() const;
    // Takes the lock if no one holds it; never waits.
    LockAttempt try_lock();

  private:
    std::intptr_t handle_;
    bool locked_ = false;
};

}  // namespace quorb
