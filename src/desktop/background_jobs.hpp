#pragma once
// Work a window hands to threads, where only the newest request matters (a preview
// line, a file being loaded): each request runs on a thread of its own, a newer one
// stops the older ones, and every thread is joined by its owner.
#include <functional>

#include "support/progress.hpp"
#include "support/task_runner.hpp"

namespace quorb {

class BackgroundJobs {
  public:
    // Asks the running jobs to stop, then starts `job`. Never waits for a running job.
    void start(std::function<void(const Cancellation& stop)> job);

  private:
    TaskRunner runner_;  // stops and joins every job when the owner goes
};

}  // namespace quorb
