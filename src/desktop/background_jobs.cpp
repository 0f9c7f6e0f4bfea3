#include "desktop/background_jobs.hpp"

#include <algorithm>

namespace quorb {

BackgroundJobs::~BackgroundJobs() {
    for (Worker& worker : workers_) worker.stop->store(true);
    workers_.clear();  // each jthread joins as it goes
}

void BackgroundJobs::start(std::function<void(const Cancellation& stop)> job) {
    for (Worker& worker : workers_) worker.stop->store(true);
    // Threads that have ended are joined now (at once); the others keep running.
    std::erase_if(workers_, [](const Worker& worker) { return worker.finished->load(); });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([stop, finished, job = std::move(job)] {
        try {
            job(Cancellation(*stop));
        } catch (...) {
            // A job reports its own outcome; a stopped one has nothing to say.
        }
        finished->store(true);
    });
    workers_.push_back({std::move(stop), std::move(finished), std::move(thread)});
}

}  // namespace quorb
