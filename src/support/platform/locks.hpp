#pragma once
// Advisory locks between processes, and the private folder their files live in.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorb {

enum class LockAttempt { taken, busy, unsupported };

// An open lock file for an exclusive advisory lock (flock, LockFileEx). Each object
// is its own open file, so two objects exclude each other also within one process.
// Closing the file releases the lock, also when the program is killed.
class LockFile {
  public:
    // Opens or creates the file (never through a link); is_open() tells whether that
    // worked, errno why not.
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

// Whether a folder can be trusted with this user's lock files: nobody else can add,
// remove or replace files in it.
struct FolderTrust {
    bool trusted = false;
    std::string reason;  // why not, for the user
};

// Makes the folder `inside` (a relative path) under `base`, each missing folder for
// its owner alone, and checks that every folder from `base` down to it is a real
// folder (not a link) that this user owns and others cannot write to. On Windows,
// where folders under the user's profile admit their owner only, it checks that the
// folders are there.
FolderTrust make_private_folder(const std::filesystem::path& base,
                                const std::filesystem::path& inside);

}  // namespace quorb
