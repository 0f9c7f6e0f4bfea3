#include "platform_fs.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorb {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::uint64_t physical_memory_bytes() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : 0;
#endif
}

bool sync_file(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

#ifdef _WIN32

std::optional<std::filesystem::path> user_runtime_folder() {
    const wchar_t* value = _wgetenv(L"LOCALAPPDATA");
    if (!value || !*value) return std::nullopt;
    return std::filesystem::path(value);
}

LockFile::LockFile(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {}

LockFile::~LockFile() {
    if (!is_open()) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (locked_) {
        OVERLAPPED first_byte{};
        UnlockFileEx(handle, 0, 1, 0, &first_byte);
    }
    CloseHandle(handle);
}

bool LockFile::is_open() const {
    return reinterpret_cast<HANDLE>(handle_) != INVALID_HANDLE_VALUE;
}

LockAttempt LockFile::try_lock() {
    OVERLAPPED first_byte{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        locked_ = true;
        return LockAttempt::taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::busy
                                                                      : LockAttempt::unsupported;
}

#else

std::optional<std::filesystem::path> user_runtime_folder() {
    const auto variable = [](const char* name) -> std::optional<std::filesystem::path> {
        const char* value = std::getenv(name);
        if (!value || !*value) return std::nullopt;
        return std::filesystem::path(value);
    };
    if (auto runtime = variable("XDG_RUNTIME_DIR")) return runtime;
    if (auto cache = variable("XDG_CACHE_HOME")) return cache;
    if (auto home = variable("HOME")) return *home / ".cache";
    return std::nullopt;
}

LockFile::LockFile(const std::filesystem::path& path)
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
    return errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::busy : LockAttempt::unsupported;
}

#endif

}  // namespace quorb
