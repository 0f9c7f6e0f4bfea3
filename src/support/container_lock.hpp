#pragma once
// Keeps two programs (or two tasks of one program) from replacing one image container
// at the same time, each from the history it read before the other's write, which
// would lose the other's record.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/progress.hpp"

namespace quorb {

class LockFile;

// What a holder-to-be hears while it waits.
struct LockWaiting {
    // Looked at between short sleeps: a stop ends the wait with Cancelled, as it ends
    // every other step of an operation.
    Cancellation stop;
    // Called once, when another holder first makes this one wait.
    std::function<void()> waiting;
    // Called when the file system cannot lock at all, so the operation goes on unlocked.
    std::function<void(const std::string& warning)> warn;
};

class ContainerLock {
  public:
    // Waits until no other holder has the lock of `container`: another thread or
    // program, of any user, that reached the container by any path. Where no lock file
    // can be made beside the container, the lock is taken in a folder that only this
    // user can change; when no such folder can be found or made either, throws
    // quorb::Error rather than go on without a lock. A thread that holds the lock
    // already takes it again freely.
    explicit ContainerLock(const std::filesystem::path& container, const LockWaiting& waiting = {});
    ~ContainerLock();
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

  private:
    std::string key_;
    std::filesystem::path path_;
    int ticket_ = -1;                 // the lock file's removal at a termination signal
    std::unique_ptr<LockFile> file_;  // null when nested or where locks cannot be taken
};

// The lock file of `container`: a hidden file beside it (links resolved), there only
// while the lock is held. Being a file of its own, it leaves the container free to be
// replaced while it is locked, and being in the container's folder, it is the same file
// for every path that reaches the container (links, mounts, drive letters or network
// names), for every user and every environment.
std::filesystem::path container_lock_file(const std::filesystem::path& container);

// Where the lock of `container` is taken when its folder holds no lock file: in the
// first of the user's runtime and cache folders that only the user can change, named
// by the SHA-256 of the container's absolute path with links resolved. Creates the
// folder; throws quorb::Error when no such folder can be had.
std::filesystem::path fallback_lock_file(const std::filesystem::path& container);

}  // namespace quorb
