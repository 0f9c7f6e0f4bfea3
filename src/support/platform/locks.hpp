#pragma once
// Advisory locks between processes, and the private folder their files live in.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorb {

enum class LockAttempt { taken, busy, unsupported };

// Takes the exclusive lock of an open file (a POSIX descriptor, a Windows handle) if no
// one holds it; never waits. Closing the file releases it.
LockAttempt try_lock_handle(std::intptr_t handle);

// Who may open a lock file that LockFile creates.
enum class LockFileAccess {
    owner_only,  // in this user's own folder
    everyone,    // beside a file that other users may write too
};

// An open lock file for an exclusive advisory lock (open file description locks,
// which NFS and SMB pass to the server, else flock; LockFileEx on Windows). Each
// object is its own open file, so two objects exclude each other also within one
// process. Closing the file releases the lock, also when the program is killed.
class LockFile {
  public:
    // Opens or creates the file (never through a link, never anything but a regular
    // file); is_open() tells whether that worked, errno why not. EBUSY for a file that
    // may open soon: on Windows one whose removal is pending (its last holder is just
    // letting go), on POSIX one shared with others that its maker has not opened to
    // others yet.
    explicit LockFile(const std::filesystem::path& path,
                      LockFileAccess access = LockFileAccess::owner_only);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool is_open() const;
    // Takes the lock if no one holds it; never waits.
    LockAttempt try_lock();
    // Whether the locked file is still the one at `path`: a holder that removed it on
    // release may have let go just before this one took it.
    bool still_at(const std::filesystem::path& path) const;
    // Removes the file from its folder while it is locked, so that the next holder
    // makes a new one (still_at() tells the late ones). Ignores a folder that forbids it.
    void remove_while_locked(const std::filesystem::path& path);

  private:
    std::intptr_t handle_;
    bool locked_ = false;
    // Windows: a second handle, opened once the lock is taken, that removes the file when
    // it closes, also when the program is killed.
    std::filesystem::path path_;
    std::intptr_t removal_ = -1;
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
