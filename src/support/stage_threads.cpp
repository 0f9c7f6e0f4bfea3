/*
 * Runs each stage on its own thread and sends failures through fail(), which keeps the first one
 * and calls stop_ for that one alone. join() empties threads_, which is how the destructor tells a
 * joined pipeline from an abandoned one.
 */
#include "support/stage_threads.hpp"

#include <stdexcept>
#include <utility>

namespace quorb {

StageThreads::StageThreads(std::function<void(std::exception_ptr)> stop) : stop_(std::move(stop)) {}

StageThreads::~StageThreads() {
    if (threads_.empty()) return;
    fail(std::make_exception_ptr(std::runtime_error("the pipeline was stopped")));
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void StageThreads::start(std::function<void()> stage) {
    threads_.emplace_back([this, stage = std::move(stage)] {
        try {
            stage();
        } catch (...) {
            fail(std::current_exception());
        }
    });
}

void StageThreads::fail(std::exception_ptr failure) {
    {
        const std::lock_guard lock(mutex_);
        if (failure_) return;
        failure_ = failure;
    }
    // Called with the mutex released, so a stop_ that leads back into fail() returns at the
    // failure_ test instead of locking twice.
    stop_(std::move(failure));
}

void StageThreads::join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace quorb
