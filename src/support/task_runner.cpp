#include "support/task_runner.hpp"

#include <algorithm>
#include <utility>

namespace quorb {

TaskRunner::~TaskRunner() {
    stop_and_join();
}

std::stop_source TaskRunner::start(Work work) {
    join_ended();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([ended, work = std::move(work)](std::stop_token stop) {
        // The work reports its own outcome; whatever escapes it ends the thread quietly
        // rather than the program.
        try {
            work(std::move(stop));
        } catch (...) {
        }
        ended->store(true, std::memory_order_release);
    });
    std::stop_source source = thread.get_stop_source();
    workers_.push_back({std::move(ended), std::move(thread)});
    return source;
}

void TaskRunner::stop_all() {
    for (Worker& worker : workers_) worker.thread.request_stop();
}

void TaskRunner::stop_and_join() {
    stop_all();
    workers_.clear();  // each jthread joins as it goes
}

std::size_t TaskRunner::running() const {
    return static_cast<std::size_t>(std::ranges::count_if(workers_, [](const Worker& worker) {
        return !worker.ended->load(std::memory_order_acquire);
    }));
}

void TaskRunner::join_ended() {
    // Ended threads are joined at once: they have nothing left to run.
    std::erase_if(workers_, [](const Worker& worker) {
        return worker.ended->load(std::memory_order_acquire);
    });
}

}  // namespace quorb
