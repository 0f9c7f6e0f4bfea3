#include "desktop/background_jobs.hpp"

#include <utility>

namespace quorb {

void BackgroundJobs::start(std::function<void(const Cancellation& stop)> job) {
    runner_.stop_all();
    runner_.start([job = std::move(job)](std::stop_token stop) {
        // A job reports its own outcome; a stopped one has nothing to say.
        job(Cancellation(std::move(stop)));
    });
}

}  // namespace quorb
