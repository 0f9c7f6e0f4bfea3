#pragma once
// How far one running task of the window got: written by the task's operation from
// its own thread, read by the window a few times a second to redraw the task's row.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/progress_figures.hpp"
#include "support/progress.hpp"

namespace quorb {

class TaskProgress {
  public:
    using Clock = std::chrono::steady_clock;

    struct Snapshot {
        bool started = false;  // false until the first report: the bar is indeterminate
        double fraction = 0;
        std::uint64_t size = 0;
        double seconds = 0;  // since the task started
        bool waiting_for_answer = false;
        bool waiting_for_lock = false;  // another program is writing the same container
        bool reading_back = false;      // the seal checks its container before deleting
        bool stop_requested = false;
        bool stoppable = true;  // false once the operation is past its point of no return
    };

    explicit TaskProgress(int expected_phases) : tally_(expected_phases) {}

    // From the operation, on any thread.
    void record(const ProgressReport& report);
    void set_waiting_for_answer(bool waiting) { waiting_.store(waiting); }

    // From the window. The stop source is that of the task's thread, handed over once
    // the thread runs.
    void stop_with(std::stop_source stop) { stop_ = std::move(stop); }
    void request_stop() { stop_.request_stop(); }
    Snapshot snapshot() const;

  private:
    std::mutex tally_mutex_;  // reports may come from more than one thread
    ProgressTally tally_;
    const Clock::time_point started_ = Clock::now();
    std::atomic<bool> reported_{false};
    std::atomic<double> fraction_{0};
    std::atomic<std::uint64_t> size_{0};
    std::atomic<bool> waiting_{false};
    std::atomic<bool> waiting_for_lock_{false};
    std::atomic<bool> reading_back_{false};
    std::atomic<bool> stoppable_{true};
    std::stop_source stop_{std::nostopstate};  // the window's thread alone uses it
};

}  // namespace quorb
