#pragma once
// What the front ends show of a running operation: how far it got over all of its
// phases, the speed and the time left. Plain values, no toolkit and no terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Turns the per-phase reports of one operation into one fraction over the whole
// operation. Each phase counts bytes against its own total; phases may follow one
// another or take turns buffer by buffer, and a phase whose count starts again is a
// second pass. A phase not yet reached is counted as large as the first one (every
// phase handles roughly the file's bytes), so the fraction grows steadily.
class ProgressTally {
  public:
    // `expected_phases`: how many phases the operation is known to pass through.
    explicit ProgressTally(int expected_phases) : expected_phases_(expected_phases) {}

    void record(std::string_view phase, std::uint64_t done, std::uint64_t total);

    bool started() const { return !passes_.empty(); }
    // 0 to 1; never goes back, also when more phases come than were expected.
    double fraction() const { return fraction_; }
    // The total of the first phase: the file's size as the user knows it.
    std::uint64_t size() const { return size_; }

  private:
    struct Pass {
        std::string phase;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    int expected_phases_;
    std::vector<Pass> passes_;
    std::uint64_t size_ = 0;
    double fraction_ = 0;
};

// The operations that report progress, and how many phases each passes through.
enum class OperationKind { seal, unseal, chain_check, listing };
// `reads_back`: a seal that will read its container back before deleting the file.
int expected_phases(OperationKind kind, bool reads_back = false);

struct ProgressFigures {
    int percent = 0;
    std::uint64_t done_bytes = 0;  // of total_bytes, in proportion to the fraction
    std::uint64_t total_bytes = 0;
    std::optional<double> megabytes_per_second;  // once it can be estimated
    std::optional<std::uint64_t> seconds_left;
};

// `seconds` is the time since the operation started.
ProgressFigures progress_figures(double fraction, std::uint64_t size, double seconds);

// "1:05", "12:00:09".
std::string clock_text(std::uint64_t seconds);
// One decimal: "215.3".
std::string megabytes_text(std::uint64_t bytes);

// " 42%  215.3 / 512.0 MB  85.2 MB/s  0:04 left": short enough never to wrap on a
// terminal of 80 columns, so that a carriage return brings the cursor back to its start.
std::string terminal_progress_line(const ProgressFigures& figures);

}  // namespace quorb
