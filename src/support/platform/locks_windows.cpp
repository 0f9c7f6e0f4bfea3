// Windows versions of the lock calls; locks_posix.cpp holds the POSIX ones.
#include "support/platform/locks.hpp"

#include <cerrno>
#include <system_error>

#include "support/paths.hpp"
#include "support/platform/windows_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

// Locks files with LockFileEx on a handle kept as an integer, and creates the folder for them. The
// constructor opens a link itself rather than its target and translates a failed open into errno,
// where callers look for the reason on POSIX too. try_lock and the destructor must name the same
// range, and locked_ tells the destructor whether there is a lock to undo.
LockFile::LockFile(const fs::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr))) {
    if (!is_open()) errno = errno_from_windows_error(GetLastError());
}

LockFile::~LockFile() {
    if (!is_open()) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (locked_) {
        OVERLAPPED first_byte{};
        // Unlocked explicitly, since Windows may take a while to release the locks of a handle
        // that is merely closed.
        UnlockFileEx(handle, 0, 1, 0, &first_byte);
    }
    CloseHandle(handle);
}

bool LockFile::is_open() const {
    return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
}

LockAttempt LockFile::try_lock() {
    OVERLAPPED first_byte{};
    // The range is one byte at offset 0, taken from the zeroed OVERLAPPED; it may lie past the
    // end, so an empty file can be locked.
    if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        locked_ = true;
        return LockAttempt::taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::busy
                                                                      : LockAttempt::unsupported;
}

FolderTrust make_private_folder(const fs::path& base, const fs::path& inside) {
    // The local application-data folder admits its owner alone (and administrators).
    const fs::path folder = base / inside;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // What is there afterwards decides, because create_directories also returns false for a folder
    // that existed already.
    if (!fs::is_directory(folder, ec)) {
        return {false, "'" + path_to_utf8(folder) + "' cannot be created (" +
                           (ec ? ec.message() : std::string("not a folder")) + ")"};
    }
    return {true, ""};
}

}  // namespace quorb
