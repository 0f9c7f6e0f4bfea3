#pragma once
// The command line's progress line: drawn on a terminal in place, and taken away
// before anything else is written there, so that the terminal ends up showing just
// what the operation wrote.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "app/progress_figures.hpp"

namespace quorb {

class TerminalProgress {
  public:
    using Clock = std::chrono::steady_clock;

    // Draws on `terminal`; `flush_before_drawing` (the output stream, which may share
    // the terminal) is flushed first so that its lines never land after the progress.
    TerminalProgress(std::ostream& terminal, std::ostream& flush_before_drawing,
                     int expected_phases);
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // From any thread; redraws at most ten times a second.
    void report(std::string_view phase, std::uint64_t done, std::uint64_t total);
    // Takes the line away, if it is shown.
    void erase();

  private:
    void erase_locked();

    std::mutex mutex_;
    std::ostream& terminal_;
    std::ostream& flush_before_drawing_;
    ProgressTally tally_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point next_draw_;
    std::size_t shown_width_ = 0;  // 0: nothing shown
};

// The characters that draw `line` over a shown line `shown_width` wide, leaving the
// cursor behind it.
std::string progress_redraw(std::string_view line, std::size_t shown_width);
// The characters that blank a shown line and bring the cursor back to its start.
std::string progress_erasure(std::size_t shown_width);

// An output stream that takes the progress line away before its text reaches `target`.
class ProgressClearingStream : public std::ostream {
  public:
    ProgressClearingStream(std::ostream& target, TerminalProgress& progress);

  private:
    class Buffer : public std::streambuf {
      public:
        Buffer(std::ostream& target, TerminalProgress& progress)
            : target_(target), progress_(progress) {}

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

      private:
        std::ostream& target_;
        TerminalProgress& progress_;
    };
    Buffer buffer_;
};

}  // namespace quorb
