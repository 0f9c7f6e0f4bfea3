#pragma once
// The history of the container a seal replaces, read on a thread of its own while the
// seal encrypts: the two share no data, so a second core takes the reading.
#include <filesystem>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stop_token>
#include <vector>

#include "sealing/history/payload.hpp"
#include "support/ahead.hpp"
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
    ChainRead read(std::stop_token stop);

    const std::filesystem::path path_;
    const std::size_t workers_;
    // Written by the reading's thread, read by the owner's under `mutex_`: the latest
    // report of each phase in order.
    std::mutex mutex_;
    std::vector<ProgressReport> reports_;
    std::ostringstream lines_;  // the reading's own until it has ended
    // Last: the reading, stopped and joined before anything it uses goes.
    Ahead<ChainRead> reading_;
};

}  // namespace quorb
