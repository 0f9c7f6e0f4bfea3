/*
 * Turns progress reports into atomics that the window reads without taking the tally's lock. The
 * fields are loaded one by one, so a snapshot may mix two neighbouring reports.
 */
#include "app/window/task_progress.hpp"

namespace quorb {

void TaskProgress::record(const ProgressReport& report) {
    // One-way: no later report makes the task stoppable again.
    if (!report.stoppable) stoppable_.store(false);
    waiting_for_lock_.store(report.phase == phase::wait_for_lock);
    reading_back_.store(report.phase == phase::verify);
    if (report.phase == phase::wait_for_lock) return;  // the bar waits too
    std::lock_guard guard(tally_mutex_);
    tally_.record(report.phase, report.done, report.total);
    size_.store(tally_.size());
    fraction_.store(tally_.fraction());
    // Stored last and loaded first by snapshot(), so a snapshot marked as started has a reported
    // size and fraction.
    reported_.store(true);
}

TaskProgress::Snapshot TaskProgress::snapshot() const {
    Snapshot now;
    now.started = reported_.load();
    now.fraction = fraction_.load();
    now.size = size_.load();
    now.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    now.waiting_for_answer = waiting_.load();
    now.waiting_for_lock = waiting_for_lock_.load();
    now.reading_back = reading_back_.load();
    now.stop_requested = stop_.stop_requested();
    now.stoppable = stoppable_.load();
    return now;
}

}  // namespace quorb
