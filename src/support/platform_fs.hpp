#pragma once
// The few file calls that differ between Windows and POSIX.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace quorb {

// fopen with a path that may hold any Unicode characters; errno is set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Creates a new file for writing that only its owner can read and write. Fails with
// errno EEXIST when anything, a link included, is at the path. nullptr on failure.
std::FILE* create_private_file(const std::filesystem::path& path);

// Sets the permission bits of an open file; false with errno set on failure.
// On Windows, where files carry no such bits, it does nothing.
bool set_file_permissions(std::FILE* file, std::filesystem::perms permissions);

// The permissions a newly created file gets: read and write for everybody, less
// the process's umask.
std::filesystem::perms new_file_permissions();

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

// Removes a file; safe to call from a signal handler.
void remove_file_in_signal_handler(const std::filesystem::path::value_type* path);

// Has `cleanup` called when an interrupt, a termination request or a hang-up (on
// Windows: Ctrl+C, Ctrl+Break or the console closing) ends the process, which then
// ends as it would have without it. `cleanup` runs in a signal handler: it may only
// make async-signal-safe calls. A signal the process ignores stays ignored.
void call_on_termination_signals(void (*cleanup)());

// Runs `step` with termination signals held back from the calling thread, so that a
// signal cannot fall between two of its actions (creating a file and registering it
// for removal); a signal that came meanwhile arrives when `step` has returned.
void with_termination_signals_held(const std::function<void()>& step);

}  // namespace quorb
