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
      thread_([this](std::stop_token stop) { read(std::move(stop)); }) {}

HistoryReadAhead::~HistoryReadAhead() = default;  // the thread is asked to stop, then joined

void HistoryReadAhead::read(std::stop_token stop) {
    const Progress progress{[this](const ProgressReport& report) {
                                const std::lock_guard lock(mutex_);
                                if (reports_.empty() || reports_.back().phase != report.phase) {
                                    reports_.push_back(report);
                                } else {
                                    reports_.back() = report;
                                }
                            },
                            Cancellation(std::move(stop)), workers_};
    std::optional<ChainRead> result;
    std::exception_ptr failure;
    try {
        result.emplace(load_replaced_history(path_, lines_, progress));
    } catch (...) {
        failure = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    result_ = std::move(result);
    failure_ = failure;
    finished_ = true;
    done_.notify_all();
}

ChainRead HistoryReadAhead::take(std::ostream& out, const Progress& progress) {
    std::unique_lock lock(mutex_);
    std::size_t next = 0;  // the first phase whose latest report is still to be passed on
    for (;;) {
        const bool finished = finished_;
        const std::vector<ProgressReport> fresh(
            reports_.begin() + static_cast<std::ptrdiff_t>(next), reports_.end());
        // The last phase may go on.
        if (!reports_.empty()) next = reports_.size() - 1;
        lock.unlock();
        for (const ProgressReport& report : fresh) {
            progress.step(report.phase, report.done, report.total);
        }
        progress.cancellation.throw_if_requested();
        lock.lock();
        if (finished) break;
        done_.wait_for(lock, kWaitStep, [this] { return finished_; });
    }
    out << lines_.str();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
}

}  // namespace quorb
