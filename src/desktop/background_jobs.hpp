#pragma once
// Work a window hands to threads, where only the newest request matters (a preview
// line, a file being loaded): each request runs on a thread of its own, a newer one
// stops the older ones, and every thread is joined by its owner.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/progress.hpp"  // Cancellation alone: header-only

namespace quorb {

class BackgroundJobs {
  public:
    BackgroundJobs() = default;
    ~BackgroundJobs();  // stops every job and waits for its thread
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Asks the running jobs to stop, then starts `job`. Never waits for a running job.
    void start(std::function<void(const Cancellation& stop)> job);

  private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::vector<Worker> workers_;
};

}  // namespace quorb
