#pragma once
// Tells whether any program opened a file since the watch began (Linux inotify): the
// window tests use it to show that a text naming a file was not read as markup, which
// would have made Qt load that file.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace quorb::test {

class FileWatch {
  public:
    explicit FileWatch(const std::filesystem::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) < 0) {
            throw std::runtime_error("cannot watch " + file.string());
        }
    }
    ~FileWatch() { close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Whether the file was opened or read since the watch began (or the last call).
    bool opened() const {
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (read(fd_, events, sizeof events) > 0) any = true;
        return any;
    }

  private:
    int fd_;
};

}  // namespace quorb::test
