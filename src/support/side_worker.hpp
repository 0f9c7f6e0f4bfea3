#pragma once
// One thread that runs a job beside the caller, one job at a time: for stages that can
// work on the same buffer at once (a digest while the next stage encodes), without
// starting a thread per buffer.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace quorb {

class SideWorker {
  public:
    SideWorker();
    ~SideWorker();
    SideWorker(const SideWorker&) = delete;
    SideWorker& operator=(const SideWorker&) = delete;

    // Starts `job`; the previous one must have been waited for.
    void start(std::function<void()> job);
    // Waits for the current job, if any, and rethrows what it threw.
    void wait();

    // Runs `job` here and `here` on the caller's thread at once; returns when both are
    // done, also when `here` throws (its exception then wins).
    template <class Here>
    void alongside(std::function<void()> job, Here&& here) {
        start(std::move(job));
        try {
            here();
        } catch (...) {
            try {
                wait();
            } catch (...) {
            }
            throw;
        }
        wait();
    }

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace quorb
