#pragma once
// How a long operation tells whoever runs it how far it got and hears that it should
// stop (both between buffers, never inside a library call), and how many threads its
// data-parallel work may keep busy.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <utility>

#include "support/worker_count.hpp"

namespace quorb {

// The phases a long operation passes through, in the order seal and unseal meet them.
namespace phase {
inline constexpr std::string_view read_file = "read file";
inline constexpr std::string_view encrypt = "encrypt";
inline constexpr std::string_view compress = "compress";
inline constexpr std::string_view write_image = "write image";
inline constexpr std::string_view read_image = "read image";
inline constexpr std::string_view decompress = "decompress";
inline constexpr std::string_view decrypt = "decrypt";
inline constexpr std::string_view write_file = "write file";
// A seal reads the container it wrote back before it deletes the sealed file.
inline constexpr std::string_view verify = "verify";
// Not a pass over the data: another program is writing the container, and the
// operation waits for its turn (done and total are 0).
inline constexpr std::string_view wait_for_lock = "wait for lock";
}  // namespace phase

struct ProgressReport {
    std::string_view phase;
    std::uint64_t done = 0;  // bytes of the phase's total handled so far
    std::uint64_t total = 0;
    // False once the operation is past its point of no return and no longer stops.
    bool stoppable = true;
};

// Thrown by an operation that stopped because it was asked to. Not a quorb::Error, so
// that no handler of damaged input takes it for one; the operation has changed
// nothing on disk.
class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("Cancelled; nothing was changed") {}
};

// A stop request from another thread: the stop token of the thread that runs the
// operation, or a flag (which a signal handler may set, unlike a stop source). Without
// either, nothing is ever cancelled.
class Cancellation {
  public:
    Cancellation() = default;
    explicit Cancellation(const std::atomic<bool>& flag) : flag_(&flag) {}
    explicit Cancellation(std::stop_token token) : token_(std::move(token)) {}

    bool requested() const {
        return (flag_ && flag_->load(std::memory_order_relaxed)) || token_.stop_requested();
    }
    void throw_if_requested() const {
        if (requested()) throw Cancelled();
    }

  private:
    const std::atomic<bool>* flag_ = nullptr;
    std::stop_token token_;
};

struct Progress {
    std::function<void(const ProgressReport&)> report;  // empty: nobody listens
    Cancellation cancellation;
    // Threads the operation's data-parallel work may keep busy; 0: default_workers().
    std::size_t workers = 0;

    std::size_t worker_count() const { return workers != 0 ? workers : default_workers(); }

    // Called between buffers: stops with Cancelled when asked to, else reports.
    void step(std::string_view phase, std::uint64_t done, std::uint64_t total) const {
        cancellation.throw_if_requested();
        if (report) report({phase, done, total});
    }

    // The same reports without the stop, for the steps after an operation's point of
    // no return (when stopping would leave a change half made).
    // Its reports say so, so that a front end can stop offering to stop.
    Progress past_point_of_no_return() const {
        if (!report) return {{}, {}, workers};
        return {[report = report](const ProgressReport& r) {
                    ProgressReport past = r;
                    past.stoppable = false;
                    report(past);
                },
                {},
                workers};
    }
};

// Reports no more often than once per this many bytes.
inline constexpr std::uint64_t kProgressStepBytes = std::uint64_t{16} << 20;

}  // namespace quorb
