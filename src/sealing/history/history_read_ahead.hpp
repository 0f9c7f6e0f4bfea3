#pragma once
// The history of the container a seal replaces, read on a thread of its own while the
// seal encrypts: the two share no data, so a second core takes the reading.
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "sealing/history/payload.hpp"
#include "support/progress.hpp"

namespace quorb {

class HistoryReadAhead {
  public:
    // Starts reading the container at `path` with load_replaced_history(). Its data-parallel
    // work keeps up to `workers` threads busy.
    HistoryReadAhead(std::filesystem::path path, std::size_t workers);
    // Stops the reading if it still runs and waits for its thread.
    ~HistoryReadAhead();
    HistoryReadAhead(const HistoryReadAhead&) = delete;
    HistoryReadAhead& operator=(const HistoryReadAhead&) = delete;

    // What load_replaced_history() returns or throws, once; its lines go to `out` now. The
    // reading's progress goes to `progress`: each phase it has passed through at least
    // with its latest report, then the rest as it comes. A stop asked of `progress`
    // stops it with Cancelled.
    ChainRead take(std::ostream& out, const Progress& progress);

  private:
    void read(std::stop_token stop);

    std::filesystem::path path_;
    std::size_t workers_;
    std::mutex mutex_;
    std::condition_variable done_;
    // Under mutex_: the latest report of each phase in order, whether the reading ended,
    // and how.
    std::vector<ProgressReport> reports_;
    bool finished_ = false;
    std::optional<ChainRead> result_;
    std::exception_ptr failure_;
    std::ostringstream lines_;  // the reading's own until it has finished
    // Last: stopped and joined before anything it uses goes.
    std::jthread thread_;
};

}  // namespace quorb
