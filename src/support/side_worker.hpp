#pragma once
// One thread that runs a job beside the caller, one job at a time: for stages that can
// work on the same buffer at once (a digest while the next stage encodes), without
// starting a thread per buffer. The thread starts with the first job, so a stage that
// never gets that far costs none.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace quorb {

class SideWorker {
  public:
    SideWorker() = default;
    ~SideWorker();  // waits for the running job, then joins the thread
    SideWorker(const SideWorker&) = delete;
    SideWorker& operator=(const SideWorker&) = delete;

    // Starts `job`; the previous one must have been waited for. Once a job has failed,
    // runs nothing more and rethrows that failure.
    void start(std::function<void()> job);
    // Waits for the current job, if any; rethrows the first failure of any job, now
    // and at every later call.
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

    // The caller's thread (the owner) starts, waits and joins; `mutex_` guards what
    // both threads touch: the job handed over, the busy and stopping flags and the
    // failure. The worker thread alone runs `job_` once it has taken it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;  // the first job's failure, kept for every later call
    std::thread thread_;          // owner's alone: made by the first start()
};

}  // namespace quorb
