// POSIX versions of the lock calls; locks_windows.cpp holds the Windows ones.
#include "support/platform/locks.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace quorb {

namespace {

int open_lock_file(const fs::path& path, LockFileAccess access) {
    // Non-blocking, so that a FIFO put in its place cannot hold the program.
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    // Others must be able to open it for writing to lock it, whatever the umask; a file
    // that was there already keeps its mode, as it may be anything that has that name.
    if (fd >= 0 && access == LockFileAccess::everyone) ::fchmod(fd, 0666);
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.c_str(), kFlags);
        // Its maker may not have opened it to others yet: it does so at once.
        if (fd < 0 && errno == EACCES && access == LockFileAccess::everyone) errno = EBUSY;
    }
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

LockFile::LockFile(const fs::path& path, LockFileAccess access)
    : handle_(open_lock_file(path, access)) {}

LockFile::~LockFile() {
    if (is_open()) ::close(static_cast<int>(handle_));
}

bool LockFile::is_open() const {
    return handle_ >= 0;
}

LockAttempt try_lock_handle(std::intptr_t handle) {
    const int fd = static_cast<int>(handle);
#ifdef F_OFD_SETLK
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return LockAttempt::taken;
    if (errno == EAGAIN || errno == EACCES || errno == EINTR) return LockAttempt::busy;
    if (errno != EINVAL) return LockAttempt::unsupported;
        // A kernel without open file description locks: flock.
#endif
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockAttempt::taken;
    return errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::busy : LockAttempt::unsupported;
}

LockAttempt LockFile::try_lock() {
    const LockAttempt attempt = try_lock_handle(handle_);
    locked_ = attempt == LockAttempt::taken;
    return attempt;
}

bool LockFile::still_at(const fs::path& path) const {
    struct stat held {
    }, named{};
    return ::fstat(static_cast<int>(handle_), &held) == 0 && held.st_nlink > 0 &&
           ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void LockFile::remove_while_locked(const fs::path& path) {
    if (locked_ && still_at(path)) ::unlink(path.c_str());
}

namespace {

std::string system_reason(int error) {
    return std::generic_category().message(error);
}

FolderTrust check_own_folder(const fs::path& folder) {
    struct stat status {};
    // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(folder.c_str(), &status) != 0) {
        return {false,
                "'" + folder.string() + "' cannot be examined (" + system_reason(errno) + ")"};
    }
    if (!S_ISDIR(status.st_mode)) return {false, "'" + folder.string() + "' is not a folder"};
    if (status.st_uid != ::geteuid()) return {false, "another user owns '" + folder.string() + "'"};
    // Mode 0755 passes and 0775 does not: others may read the folder, but not write to it.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {false, "other users may write to '" + folder.string() + "'"};
    }
    return {true, ""};
}

}  // namespace

FolderTrust make_private_folder(const fs::path& base, const fs::path& inside) {
    std::error_code ec;
    // An error here is not examined; the first mkdir below then fails and supplies the reason.
    fs::create_directories(base, ec);  // the user's own runtime or cache folder
    fs::path folder = base;
    for (const fs::path& part : inside) {
        folder /= part;
        // Made for its owner alone; one that exists already must be the user's own.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return {false,
                    "'" + folder.string() + "' cannot be created (" + system_reason(errno) + ")"};
        }
        if (FolderTrust trust = check_own_folder(folder); !trust.trusted) return trust;
    }
    return {true, ""};
}

}  // namespace quorb
