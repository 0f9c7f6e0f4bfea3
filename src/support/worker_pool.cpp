/*
 * Splits work into numbered parts that the caller and the helpers take from a shared counter.
 * run() publishes a round under mutex_, wakes the helpers, takes parts itself, then waits until
 * every part is counted as done. Calls to run() must not overlap, because the pool holds the state
 * of a single round.
 */
#include "support/worker_pool.hpp"

#include <algorithm>
#include <utility>

namespace quorb {

WorkerPool::WorkerPool(std::size_t threads) : threads_(std::max<std::size_t>(threads, 1)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::run(std::size_t parts, const Work& work) {
    if (threads_ == 1 || parts <= 1) {
        for (std::size_t part = 0; part < parts; ++part) work(part);
        return;
    }
    while (helpers_.size() + 1 < threads_) helpers_.emplace_back([this] { help(); });
    {
        const std::lock_guard lock(mutex_);
        work_ = &work;
        parts_ = parts;
        next_part_ = 0;
        parts_done_ = 0;
        failure_ = nullptr;
        ++round_;
    }
    work_ready_.notify_all();
    take_parts();
    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex_);
        work_done_.wait(lock, [this] { return parts_done_ == parts_; });
        work_ = nullptr;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void WorkerPool::run_ranges(std::size_t count, const RangeWork& work) {
    const std::size_t parts = std::min(threads_, count);
    if (parts == 0) return;
    // Rounded up, so 10 items over 4 threads make runs of 3, 3, 3 and 1.
    const std::size_t per_part = (count + parts - 1) / parts;
    run(parts, [&](std::size_t part) {
        const std::size_t first = part * per_part;
        // Rounding up can use up the items early: 5 items over 4 threads give 2 per part, so part
        // 3 would begin at 6 and is skipped.
        if (first < count) work(part, first, std::min(count, first + per_part));
    });
}

// A part is taken and counted under the lock, so the round cannot end, nor `work_`
// change, while any thread still runs one of its parts.
void WorkerPool::take_parts() {
    std::unique_lock lock(mutex_);
    // A helper that wakes after the round is over finds no part left and so never reads work_,
    // which may be null by then.
    while (next_part_ < parts_) {
        const std::size_t part = next_part_++;
        const Work& work = *work_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            work(part);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Parts end in no fixed order: if part 5 fails first and part 2 later, part 2's failure
        // replaces it.
        if (failure && (!failure_ || part < failed_part_)) {
            failure_ = failure;
            failed_part_ = part;
        }
        if (++parts_done_ == parts_) work_done_.notify_one();
    }
}

void WorkerPool::help() {
    // The first round is number 1, so a helper that gets going only after run() has published it
    // still sees it as new.
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    while (true) {
        work_ready_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) return;
        seen = round_;
        lock.unlock();
        take_parts();
        lock.lock();
    }
}

}  // namespace quorb
