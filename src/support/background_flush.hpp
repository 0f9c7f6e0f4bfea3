#pragma once
// A file flushed to its storage device on a thread of its own whenever its writer asks,
// so that the sync before the rename finds little left to flush: on a device with a write
// cache, that flush otherwise comes all at once at the end, with nothing else to do.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "support/ahead.hpp"

namespace quorb {

class BackgroundFlush {
  public:
    explicit BackgroundFlush(std::FILE* file) : file_(file) {}
    // Waits as finish() does.
    ~BackgroundFlush();
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // A flush of what was written so far, soon; the thread starts with the first request,
    // and requests made while a flush runs lead to one more.
    void request();
    // Waits for the flushes asked for and stops the thread. The errno of the first flush that
    // failed, else 0: the system reports a failed write to one sync only, so the owner
    // must fail as if its own sync had failed.
    int finish();

  private:
    void run();

    std::FILE* file_;  // the writer's; the flushing thread reaches its descriptor only
    // Shared by the owner's thread, which asks and stops, and the flushing thread, which
    // flushes and records the first failure.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requested_ = false;  // guarded by mutex_, as are the next two
    bool stopping_ = false;
    int error_ = 0;
    // Last: the flushing thread, started and joined by the owner's thread.
    std::optional<Ahead<void>> flushing_;
};

}  // namespace quorb
