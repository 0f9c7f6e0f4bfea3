// Windows versions of the file calls; files_posix.cpp holds the POSIX ones.
#include "support/platform/files.hpp"

#include "support/platform/windows_text.hpp"
// After windows.h:
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "support/live_temporaries.hpp"

namespace fs = std::filesystem;

namespace quorb {

// Does file work through Win32 handles while callers see FILE* streams, bool results and errno;
// this function maps Win32 error codes to errno and gives EIO for those it does not list. A
// PendingFile starts under a random hidden name and marked for deletion, is written through the
// stream that adopt() wraps round its handle, and reaches its target in commit(), which flushes,
// clears the mark and renames, in that order. set_file_permissions() writes the same one-entry
// access list that only_owner_may_open() later looks for.
int errno_from_windows_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

namespace {

// Call it straight after the Win32 call that failed: another system call in between may overwrite
// the thread's last error.
void set_errno_from_last_error() {
    errno = errno_from_windows_error(GetLastError());
}

// A FILE* over a Windows handle; closes the handle when that fails.
std::FILE* adopt(HANDLE handle, int open_flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), open_flags);
    // The descriptor does not own the handle yet when this fails, so the handle has to be closed
    // directly.
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    // From here the descriptor owns the handle, and _close() closes both; a CloseHandle() as well
    // would close the handle twice.
    if (!file) _close(fd);
    return file;
}

// The handle is only borrowed: the stream still owns it, so callers must not close it, and it is
// valid only while the stream is open.
HANDLE handle_of(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// A random value of 0x2a gives ".quorb-0000002a.tmp", 19 characters, which fits the buffer with
// its terminator. The name may be taken already; the caller finds that out by creating the file
// with CREATE_NEW.
fs::path fresh_temporary_name(const fs::path& folder) {
    static thread_local std::random_device random;
    wchar_t name[32];
    std::swprintf(name, 32, L".quorb-%08x.tmp", static_cast<unsigned>(random()));
    return folder / name;
}

// The handle must have been opened with DELETE access. While the mark is set, the file goes away
// once its handles are closed; passing false withdraws the mark and keeps the file.
bool set_pending_delete(HANDLE handle, bool pending) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

std::int64_t ticks(const LARGE_INTEGER& time) {
    return static_cast<std::int64_t>(time.QuadPart) * 100;  // 100 ns units
}

// The user this process runs as; empty when the system does not say.
std::unique_ptr<unsigned char[]> current_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    // This call is meant to fail: with no buffer it only reports the size needed. The second call
    // then fills a buffer of that size, and if no size came back it fails too and the result is
    // empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    const bool have_user = GetTokenInformation(token, TokenUser, buffer.get(), size, &size) != 0;
    CloseHandle(token);
    if (!have_user) return nullptr;
    return buffer;
}

// The SID lies inside the buffer, so the pointer is good only as long as `user` lives, and `user`
// must not be empty.
PSID sid_of(const std::unique_ptr<unsigned char[]>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
}

// An access list that admits the file's owner alone, cutting off inherited entries.
bool restrict_to_owner(HANDLE handle) {
    const auto user = current_user();
    if (!user) return false;
    PSID owner = sid_of(user);

    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(owner);
    PACL list = nullptr;
    if (SetEntriesInAclW(1, &entry, nullptr, &list) != ERROR_SUCCESS) return false;
    // The PROTECTED flag is what keeps the folder's inheritable entries out; without it they would
    // be merged with this single entry. The handle needs WRITE_DAC, which PendingFile asks for
    // when it creates the file.
    const DWORD result = SetSecurityInfo(
        handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, list, nullptr);
    // SetEntriesInAclW() allocated the list, and the caller has to free it, whether or not the
    // list could be applied.
    LocalFree(list);
    return result == ERROR_SUCCESS;
}

}  // namespace

std::FILE* open_file(const fs::path& path, const char* mode) {
    const std::string_view m(mode);
    // Only pure reading takes this path: "r" and "rb" do, while "r+b", "wb" and "ab" go to
    // _wfopen() below. Streams opened here are binary even for a plain "r", so line ends are not
    // translated.
    if (m.find('r') != std::string_view::npos && m.find('+') == std::string_view::npos) {
        // Readers let others rename over or delete the file, as POSIX does.
        const HANDLE handle = CreateFileW(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Saved first, as fs::is_directory() makes system calls of its own that may replace
            // the last error.
            const DWORD error = GetLastError();
            // A folder opens with its own flag; fopen says EISDIR/EACCES for it.
            errno = error == ERROR_ACCESS_DENIED && fs::is_directory(path)
                        ? EISDIR
                        : errno_from_windows_error(error);
            return nullptr;
        }
        return adopt(handle, _O_RDONLY | _O_BINARY, "rb");
    }
    // Widens the mode character by character, which is enough as mode strings are plain ASCII.
    const std::wstring wide_mode(mode, mode + m.size());
    return _wfopen(path.c_str(), wide_mode.c_str());
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool read_file_at(std::FILE* file, void* data, std::size_t length, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        // The position travels with each request, split into two 32-bit halves: offset 0x100000010
        // becomes Offset 0x10 and OffsetHigh 1. The read therefore does not depend on where the
        // stream was last positioned.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile() counts in 32 bits, so a request is capped at 1 GiB; a length of 3 GiB takes
        // at least three rounds. The loop also carries on after a short read.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
        DWORD done = 0;
        if (!ReadFile(handle_of(file), bytes, wanted, &done, &at)) {
            set_errno_from_last_error();
            return false;
        }
        // No progress before `length` is used up means the file ended early. That is an error with
        // EIO, as callers get either all the bytes or false; without this check the loop would not
        // end.
        if (done == 0) {
            errno = EIO;
            return false;
        }
        bytes += done;
        length -= done;
        offset += done;
    }
    return true;
}

// Writes out only what has already reached the descriptor. Data still in the stream's buffer needs
// std::fflush() first, as commit() does.
bool sync_file(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

// Windows has no request that starts writing without waiting; the flush before the
// rename writes everything.
void start_writeback(std::FILE*, std::uint64_t, std::uint64_t) {}

bool can_start_writeback() {
    return false;
}

bool set_file_permissions(std::FILE* file, fs::perms permissions) {
    const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
    // Only exactly owner read and write (0600) has an effect here. Any other value, 0640 for
    // example, reports success and leaves the access list as it is.
    if ((permissions & fs::perms::mask) != owner_only) return true;
    if (restrict_to_owner(handle_of(file))) return true;
    set_errno_from_last_error();
    return false;
}

bool only_owner_may_open(const fs::path& path) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    void* entry = nullptr;
    const auto user = current_user();
    // Accepts just the shape that restrict_to_owner() writes: a protected list with one entry,
    // which allows access to the current user. The order of the tests matters, as each relies on
    // those before it: `list` may be null, and `entry` is set only once GetAce() succeeds. A file
    // without an access list gives false.
    const bool own =
        user && list && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
        (control & SE_DACL_PROTECTED) && list->AceCount == 1 && GetAce(list, 0, &entry) &&
        static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, sid_of(user));
    // Freed only after the tests, because `list` and `entry` point into the descriptor's memory.
    LocalFree(descriptor);
    return own;
}

fs::perms new_file_permissions() {
    // Read and write for all, 0666, with no umask taken off. Passed to set_file_permissions(),
    // this value changes nothing, so the file keeps the access list it has.
    return fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
}

bool replace_file(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the call would fail when the target exists. Copying is not
    // allowed as a substitute, so both paths must be on the same volume.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    set_errno_from_last_error();
    return false;
}

void remove_file_in_signal_handler(const fs::path::value_type* path) {
    DeleteFileW(path);
}

std::optional<FileIdentity> identify_file(const fs::path& path) {
    // Asks for attributes only and shares everything, so that looking at a file does not get in
    // the way of programs using it. The backup flag lets a folder open as well; the attribute test
    // below then turns it away.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Two queries are needed: the first gives volume, index and size, but the change time comes
    // only with FILE_BASIC_INFO.
    const bool known = GetFileInformationByHandle(handle, &info) &&
                       GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        ticks(basic.LastWriteTime), ticks(basic.ChangeTime)};
}

PendingFile::PendingFile(const fs::path& folder) : folder_(folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name_ = fresh_temporary_name(folder);
        // Registered before it exists, so that a console event on any thread finds it.
        ticket_ = remember_temporary_file(name_);
        // WRITE_DAC: an owner-only file gets its access list through this handle.
        const HANDLE handle = CreateFileW(
            name_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Until commit the system deletes the file when its last handle closes, also
            // when the process is killed.
            pending_delete_ = set_pending_delete(handle, true);
            file_ = adopt(handle, _O_WRONLY | _O_BINARY, "wb");
            // adopt() has closed the handle by now, and with the deletion mark set that already
            // removes the file.
            if (!file_) abandon();
            return;
        }
        // Read before forget_temporary_file() runs, which could change the last error.
        const DWORD error = GetLastError();
        forget_temporary_file(ticket_);
        ticket_ = -1;
        name_.clear();
        errno = errno_from_windows_error(error);
        // Only a name that is already taken is worth another try; a missing folder or a refused
        // access would fail the same way 16 times. If every try meets a taken name, errno is left
        // at EEXIST.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
    }
}

bool PendingFile::commit(const fs::path& target) {
    if (!file_) return false;
    // The contents go to the disk while the deletion mark is still set, so a process killed during
    // this step leaves no half-written file behind.
    if (std::fflush(file_) != 0 || !sync_file(file_)) {
        abandon();
        return false;
    }
    // The mark has to go before the rename, or the file would vanish when its handle closes. If
    // setting it failed in the constructor, there is nothing to clear.
    if (pending_delete_ && !set_pending_delete(handle_of(file_), false)) {
        set_errno_from_last_error();
        abandon();
        return false;
    }
    // Renamed while still open, so that no other program can take it for abandoned and
    // remove it between its close and its rename.
    return rename_and_close(target);
}

// MOVEFILE_WRITE_THROUGH writes the rename to the disk before replace_file() returns.
int sync_folder(const fs::path&) {
    return 0;
}

void remove_if_abandoned(const fs::path& path) {
    // Opened by no one else, or this open fails: a writer or a lock holder has it open.
    const HANDLE handle = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    // The open flag opens a link itself instead of what it points to, and this test then leaves
    // links and folders alone.
    if (GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        // Nothing is removed yet: the file goes when the handle is closed below.
        set_pending_delete(handle, true);
    }
    CloseHandle(handle);
}

std::string_view path_separators() {
    // Both characters separate paths here, so callers should treat the result as a set of
    // characters and not as one two-character separator.
    return "/\\";
}

std::string_view native_line_end() {
    return "\r\n";
}

}  // namespace quorb
