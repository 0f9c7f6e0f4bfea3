/*
 * Hands jobs from the owner's thread to one worker thread through a single slot. start() fills the
 * slot and sets busy_, loop() empties it and runs the job with the mutex released, and clearing
 * busy_ lets wait() return. Both directions share changed_, so each side tests its own condition
 * on waking.
 */
#include "support/side_worker.hpp"

#include <utility>

namespace quorb {

SideWorker::~SideWorker() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SideWorker::start(std::function<void()> job) {
    // Made before the job is handed over: a thread that cannot be made leaves no job
    // that wait() would wait for.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    {
        const std::lock_guard lock(mutex_);
        if (failure_) std::rethrow_exception(failure_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

void SideWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (failure_) std::rethrow_exception(failure_);
}

void SideWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (busy_ && job_); });
        // Tested before stopping_, so a job handed over just before destruction still runs.
        if (busy_ && job_) {
            std::function<void()> job = std::move(job_);
            // A moved-from std::function has an unspecified value, and the wait above tests job_.
            job_ = nullptr;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (!failure_) failure_ = failure;
            busy_ = false;
            changed_.notify_all();
            continue;
        }
        if (stopping_) return;
    }
}

}  // namespace quorb
