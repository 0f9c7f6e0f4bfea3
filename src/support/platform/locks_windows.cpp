// Windows versions of the lock calls; locks_posix.cpp holds the POSIX ones.
#include "support/platform/locks.hpp"

#include <cerrno>
#include <system_error>

#include "support/paths.hpp"
#include "support/platform/windows_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

namespace {

// Also a file whose removal is pending, which Windows keeps until its last handle
// closes, refuses new openers as "access denied": EBUSY then, as a holder is just
// letting go of it.
HANDLE open_lock_file(const fs::path& path) {
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED &&
                        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES
                    ? EBUSY
                    : errno_from_windows_error(error);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

}  // namespace

// Files under the local application-data folder admit their owner alone already.
LockFile::LockFile(const fs::path& path, LockFileAccess)
    : handle_(reinterpret_cast<std::intptr_t>(open_lock_file(path))), path_(path) {}

LockFile::~LockFile() {
    if (!is_open()) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (locked_) {
        OVERLAPPED first_byte{};
        UnlockFileEx(handle, 0, 1, 0, &first_byte);
    }
    CloseHandle(handle);
    if (reinterpret_cast<HANDLE>(removal_) != INVALID_HANDLE_VALUE) {
        CloseHandle(reinterpret_cast<HANDLE>(removal_));
    }
}

bool LockFile::is_open() const {
    return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
}

LockAttempt try_lock_handle(std::intptr_t handle) {
    OVERLAPPED first_byte{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        return LockAttempt::taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::busy
                                                                      : LockAttempt::unsupported;
}

LockAttempt LockFile::try_lock() {
    const LockAttempt attempt = try_lock_handle(handle_);
    locked_ = attempt == LockAttempt::taken;
    // Only a holder may remove the file: a holder that is killed leaves no lock file
    // behind (Windows removes it once the last waiter has closed it too).
    if (locked_) {
        removal_ = reinterpret_cast<std::intptr_t>(CreateFileW(
            path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    return attempt;
}

// Once its removal is pending, no one can open the file by its name again, so a file
// without a pending removal is the one at the name.
bool LockFile::still_at(const fs::path&) const {
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(handle_), FileStandardInfo,
                                        &standard, sizeof standard) &&
           !standard.DeletePending;
}

void LockFile::remove_while_locked(const fs::path&) {
    if (!locked_) return;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileDispositionInfo, &disposition,
                               sizeof disposition);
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
