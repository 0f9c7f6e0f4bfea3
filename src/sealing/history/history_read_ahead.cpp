#include "sealing/history/history_read_ahead.hpp"

#include "sealing/history/replaced_history.hpp"

#include <chrono>
#include <utility>

namespace quorb {
namespace {

// How often a caller that waits for the reading looks at its progress and its stop.
constexpr std::chrono::milliseconds kWaitStep{50};

}  // namespace

HistoryReadAhead::HistoryReadAhead(std::filesystem::path path, std::size_t workers)
    : path_(std::move(path)),
      workers_(workers),
      reading_([this](std::stop_token stop) { return read(std::move(stop)); }) {}

HistoryReadAhead::~HistoryReadAhead() = default;  // the reading is asked to stop, then joined

ChainRead HistoryReadAhead::read(std::stop_token stop) {
    const Progress progress{[this](const ProgressReport& report) {
                                const std::lock_guard lock(mutex_);
                                if (reports_.empty() || reports_.back().phase != report.phase) {
                                    reports_.push_back(report);
                                } else {
                                    reports_.back() = report;
                                }
                            },
                            Cancellation(std::move(stop)), workers_};
    return load_replaced_history(path_, lines_, progress);
}

ChainRead HistoryReadAhead::take(std::ostream& out, const Progress& progress) {
    std::size_t next = 0;  // the first phase whose latest report is still to be passed on
    for (bool ended = reading_.ended();; ended = reading_.wait_for(kWaitStep)) {
        // Every report made before the reading ended is among these.
        std::vector<ProgressReport> fresh;
        {
            const std::lock_guard lock(mutex_);
            fresh.assign(reports_.begin() + static_cast<std::ptrdiff_t>(next), reports_.end());
            // The last phase may go on.
            if (!reports_.empty()) next = reports_.size() - 1;
        }
        for (const ProgressReport& report : fresh) {
            progress.step(report.phase, report.done, report.total);
        }
        progress.cancellation.throw_if_requested();
        if (ended) break;
    }
    out << lines_.str();
    return reading_.get();
}

}  // namespace quorb
