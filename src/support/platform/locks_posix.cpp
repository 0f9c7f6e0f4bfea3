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

// Locks files with flock and builds the private folder for them. A LockFile opens its descriptor
// in the constructor, try_lock asks for the lock on that descriptor, and the destructor closes it.
// make_private_folder walks down `inside` one part at a time and has check_own_folder approve each
// folder before going a level deeper, so the first refusal ends the walk and its reason reaches
// the caller.
LockFile::LockFile(const fs::path& path)
    : handle_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}

LockFile::~LockFile() {
    if (is_open()) ::close(static_cast<int>(handle_));
}

bool LockFile::is_open() const {
    return handle_ >= 0;
}

LockAttempt LockFile::try_lock() {
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return LockAttempt::taken;
    }
    // LOCK_NB makes flock fail with EWOULDBLOCK while another open file holds the lock.
    return errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::busy : LockAttempt::unsupported;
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
