#pragma once
// Keeps two programs (or two tasks of one program) from replacing one image container
// at the same time, each from the history it read before the other's write, which
// would lose the other's record.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorb {

class LockFile;

class ContainerLock {
  public:
    using StopCheck = std::function<bool()>;

    // Waits until no other holder has the lock of `container`, asking `should_stop`
    // between short sleeps and giving up with an error when it says yes. Where locks
    // cannot be taken (no folder for lock files, a file system without lock support),
    // goes on without one. A thread that holds the lock already takes it again freely.
    explicit ContainerLock(const std::filesystem::path& container,
                           const StopCheck& should_stop = {});
    ~ContainerLock();
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

  private:
    std::string key_;
    std::unique_ptr<LockFile> file_;  // null when nested or without a lock
};

// The lock file of `container`: in the user's runtime folder, named by the SHA-256 of
// the container's absolute path with links resolved, so nothing is put beside the
// user's files and the container itself may be replaced while it is locked.
std::optional<std::filesystem::path> container_lock_file(const std::filesystem::path& container);

}  // namespace quorb
