/*
 * Gives file, memory, lock-file and termination-signal services one interface, with a Windows or a
 * POSIX body picked at compile time. Termination handling shares one atomic function pointer:
 * call_on_termination_signals stores it and installs the handler, which loads and calls it when a
 * signal or console event arrives. A LockFile opens its file on construction, and try_lock needs
 * that to have worked, so is_open comes first. The file calls report failure by their return
 * value.
 */
#include "platform_fs.hpp"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Atomic because a handler may read it at any moment, on Windows from another thread. Null means
// there is nothing to clean up; handlers load it once, so the pointer tested is the pointer
// called.
std::atomic<void (*)()> g_termination_cleanup{nullptr};

#ifdef _WIN32
BOOL WINAPI clean_up_on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            if (auto cleanup = g_termination_cleanup.load()) cleanup();
            break;
        default:
            break;
    }
    return FALSE;  // the default handler then ends the process
}
#else
constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the process through the signal's default action rather than exit(), so that a parent still
// sees which signal ended it.
extern "C" void clean_up_and_reraise(int signal_number) {
    const int saved_errno = errno;
    if (auto cleanup = g_termination_cleanup.load()) cleanup();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // Has to come before raise(): with this handler still installed, the raised signal would enter
    // it again instead of ending the process.
    sigaction(signal_number, &standard, nullptr);
    // Blocked while this handler runs: it ends the process as soon as the handler returns.
    raise(signal_number);
    errno = saved_errno;
}

// The umask at start-up, for systems that cannot tell it without changing it.
const mode_t g_startup_umask = [] {
    // umask() tells the old mask only while setting a new one, so the second call puts it back.
    // Static initialisation does this before main() can start threads that create files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

mode_t current_umask() {
#ifdef __linux__
    // Read rather than set and reset: umask() changes it for a moment in every thread.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            // %o reads the digits as octal: "Umask: 0022" gives 022, which is 18 in decimal. Other
            // lines match nothing and the loop goes on.
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(value);
    }
#endif
    return g_startup_umask;
}
#endif

}  // namespace

std::FILE* open_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
    // Widens character by character, which is enough for the ASCII letters of a mode.
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::FILE* create_private_file(const fs::path& path) {
#ifdef _WIN32
    // The new file takes the folder's access rules; there are no mode bits to narrow.
    return open_file(path, "wbx");
#else
    // O_EXCL makes the test for an existing file and the creation one step, and the mode applies
    // from the start, so the file is never open to others even briefly.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // close() and unlink() may change errno, so the error of fdopen() is kept for the caller.
        // Removing the path is right because O_EXCL means this call created the file.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
#endif
}

bool set_file_permissions(std::FILE* file, fs::perms permissions) {
#ifdef _WIN32
    (void)file;
    (void)permissions;
    return true;
#else
    // Works on the open descriptor, so a rename of the path meanwhile cannot redirect the change
    // to another file.
    return ::fchmod(::fileno(file), static_cast<mode_t>(permissions & fs::perms::mask)) == 0;
#endif
}

fs::perms new_file_permissions() {
#ifdef _WIN32
    return fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
#else
    // With a umask of 022 this gives 0644.
    return static_cast<fs::perms>(0666 & ~current_umask());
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
    // The call fails unless the structure states its own size.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf() gives -1 for an unknown value. Both factors are widened before multiplying:
    // 1048576 pages of 4096 bytes are 4 GiB, too much for a 32-bit long.
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : 0;
#endif
}

// Acts on the descriptor, so bytes still in the FILE's own buffer are not covered; the caller has
// to fflush() first.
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

// Sharing everything lets a second program open the file too and learn from try_lock() that it is
// busy, instead of failing here.
LockFile::LockFile(const std::filesystem::path& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {}

LockFile::~LockFile() {
    if (!is_open()) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    if (locked_) {
        // Zeroed, it means offset 0; the range must match the one byte locked in try_lock().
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

// The first variable that is set and not empty wins. With only HOME=/home/u the result is
// /home/u/.cache; the folder is not created or checked here.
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

// O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the flock
// after this process closed it. O_NOFOLLOW makes opening fail when the path itself is a symbolic
// link.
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
    // An interrupted call counts as busy, so the caller may try again; other errors mean that
    // locking does not work here.
    return errno == EWOULDBLOCK || errno == EINTR ? LockAttempt::busy : LockAttempt::unsupported;
}

#endif

void remove_file_in_signal_handler(const fs::path::value_type* path) {
#ifdef _WIN32
    _wunlink(path);
#else
    ::unlink(path);
#endif
}

// On POSIX a second call only swaps the pointer: the handler found is then no longer SIG_DFL, so
// the loop skips it.
void call_on_termination_signals(void (*cleanup)()) {
    g_termination_cleanup.store(cleanup);
#ifdef _WIN32
    SetConsoleCtrlHandler(clean_up_on_console_event, TRUE);
#else
    for (const int signal_number : TERMINATION_SIGNALS) {
        struct sigaction old {};
        // Ignored signals (nohup, background jobs) and handlers of others stay as they are.
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = clean_up_and_reraise;
        sigemptyset(&action.sa_mask);
        // Blocks all the termination signals during the handler, so a second one cannot interrupt
        // the cleanup halfway.
        for (const int other : TERMINATION_SIGNALS) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

void with_termination_signals_held(const std::function<void()>& step) {
#ifdef _WIN32
    step();  // console events arrive on a thread of their own
#else
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : TERMINATION_SIGNALS) sigaddset(&held, signal_number);
    sigset_t previous;
    // The earlier mask is saved and put back, rather than the signals unblocked, so nested calls
    // and threads that already blocked them keep their state.
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    try {
        step();
    } catch (...) {
        // Without this, an exception from the step would leave the signals blocked in this thread.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
}

}  // namespace quorb
