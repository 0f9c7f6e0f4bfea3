// POSIX versions of the file calls; files_windows.cpp holds the Windows ones.
#include "support/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "support/live_temporaries.hpp"
#include "support/platform/locks.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// The umask at start-up, for systems that cannot tell it without changing it.
const mode_t g_startup_umask = [] {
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
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(value);
    }
#endif
    return g_startup_umask;
}

// Short, so that it fits wherever the target's own name fits; hidden.
fs::path fresh_temporary_name(const fs::path& folder) {
    static thread_local std::random_device random;
    char name[32];
    std::snprintf(name, sizeof name, ".quorb-%08x.tmp", static_cast<unsigned>(random()));
    return folder / name;
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::FILE* adopt(int fd) {
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

}  // namespace

std::FILE* open_file(const fs::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool read_file_at(std::FILE* file, void* data, std::size_t length, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (length > 0) {
        const ssize_t done = ::pread(fileno(file), bytes, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes += done;
        length -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool sync_file(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    if (std::fflush(file) != 0) return;
    ::sync_file_range(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

bool can_start_writeback() {
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

bool set_file_permissions(std::FILE* file, fs::perms permissions) {
    return ::fchmod(::fileno(file), static_cast<mode_t>(permissions & fs::perms::mask)) == 0;
}

bool only_owner_may_open(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

fs::perms new_file_permissions() {
    return static_cast<fs::perms>(0666 & ~current_umask());
}

bool replace_file(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file_in_signal_handler(const fs::path::value_type* path) {
    ::unlink(path);
}

std::optional<FileIdentity> identify_file(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

namespace {

// The same file as the open `fd`, still linked at `path`.
bool still_named(int fd, const fs::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

PendingFile::PendingFile(const fs::path& folder) : folder_(folder) {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
#ifdef O_TMPFILE
    const int unnamed = ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        // Locked before it may get a hidden name at the commit.
        try_lock_handle(unnamed);
        file_ = adopt(unnamed);
        return;
    }
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
        name_ = fresh_temporary_name(folder);
        // Registered before it exists, so that a signal on any thread finds it.
        ticket_ = remember_temporary_file(name_);
        const int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              S_IRUSR | S_IWUSR);
        // Locked while it lives: a program that finds it unlocked takes it for abandoned.
        // One that did so between the creation and the lock has removed it: another name.
        if (fd >= 0 && try_lock_handle(fd) != LockAttempt::busy && still_named(fd, name_)) {
            file_ = adopt(fd);
            if (!file_) abandon();
            return;
        }
        const int error = fd >= 0 ? EEXIST : errno;
        if (fd >= 0) ::close(fd);
        forget_temporary_file(ticket_);
        ticket_ = -1;
        name_.clear();
        errno = error;
        if (error != EEXIST) return;
    }
}

bool PendingFile::commit(const fs::path& target) {
    if (!file_) return false;
    if (std::fflush(file_) != 0 || !sync_file(file_)) {
        abandon();
        return false;
    }
    if (!name_.empty()) return rename_and_close(target);  // a named file, made the old way

    const int fd = ::fileno(file_);
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    const auto link_as = [&](const fs::path& name) {
        return ::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0
#ifdef AT_EMPTY_PATH
               || ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0
#endif
            ;
    };
    // Nothing at the target: the file takes its name in one step, with no name between.
    struct stat at_target {};
    if (::lstat(target.c_str(), &at_target) != 0 && errno == ENOENT && link_as(target)) {
        finish_in_place();
        return true;
    }
    // Else a hidden name first, as only rename() replaces a file in one step; renamed
    // at once, so that a kill finds it under that name for as short a time as can be.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path name = fresh_temporary_name(folder_);
        ticket_ = remember_temporary_file(name);
        if (link_as(name)) {
            name_ = name;
            return rename_and_close(target);
        }
        const int error = errno;
        forget_temporary_file(ticket_);
        ticket_ = -1;
        errno = error;
        if (error != EEXIST) break;
    }
    abandon();
    return false;
}

int sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder this user may write but not read cannot be opened to be synced.
    if (fd < 0) return 0;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // File systems that cannot sync a folder write its entries without being asked.
    return error == EINVAL || error == ENOTSUP || error == EROFS || error == EBADF ? 0 : error;
}

void remove_if_abandoned(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    // Whoever holds the lock may remove the file: its writer, its lock's holder, or the
    // first to find it abandoned.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        try_lock_handle(fd) == LockAttempt::taken && still_named(fd, path)) {
        ::unlink(path.c_str());
    }
    ::close(fd);
}

std::string_view path_separators() {
    return "/";
}

std::string_view native_line_end() {
    return "\n";
}

}  // namespace quorb
