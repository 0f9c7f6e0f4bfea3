#pragma once
// The threads that read preview lines: each request runs on a thread of its own, a
// newer request stops the older ones, and every thread is joined by its owner.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/progress.hpp"

namespace quorb {

class PreviewWorkers {
  public:
    PreviewWorkers() = default;
    ~PreviewWorkers();  // stops every job and waits for its thread
    PreviewWorkers(const PreviewWorkers&) = delete;
    PreviewWorkers& operator=(const PreviewWorkers&) = delete;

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
