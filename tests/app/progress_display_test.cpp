// The progress figures both front ends show, and the command line's progress line.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "app/progress_figures.hpp"
#include "app/terminal_progress.hpp"
#include "terminal_screen.hpp"

using namespace quorb;

namespace {

// Decimal megabytes, the unit the displayed figures use, not 1048576 bytes.
constexpr std::uint64_t MB = 1000000;

TEST(ProgressTally, PhasesOneAfterTheOtherAddUpToTheWhole) {
    // Two phases are expected, so the whole is 2 x 100 MB from the first report on; 50 MB read is
    // then 50 / 200 = 0.25.
    ProgressTally tally(2);
    EXPECT_FALSE(tally.started());
    tally.record("read file", 0, 100 * MB);
    EXPECT_TRUE(tally.started());
    EXPECT_EQ(tally.size(), 100 * MB);
    EXPECT_DOUBLE_EQ(tally.fraction(), 0.0);
    tally.record("read file", 50 * MB, 100 * MB);
    EXPECT_DOUBLE_EQ(tally.fraction(), 0.25);  // the second phase is not reached yet
    tally.record("read file", 100 * MB, 100 * MB);
    tally.record("write image", 0, 100 * MB);
    EXPECT_DOUBLE_EQ(tally.fraction(), 0.5);
    tally.record("write image", 100 * MB, 100 * MB);
    EXPECT_DOUBLE_EQ(tally.fraction(), 1.0);
}

TEST(ProgressTally, PhasesTakingTurnsAndSecondPasses) {
    ProgressTally tally(2);
    tally.record("read file", 10 * MB, 100 * MB);
    tally.record("encrypt", 10 * MB, 100 * MB);
    tally.record("read file", 20 * MB, 100 * MB);
    tally.record("encrypt", 20 * MB, 100 * MB);
    // Both phases stand at 20 of 100 MB, whatever order they reported in: 40 / 200 = 0.2.
    EXPECT_DOUBLE_EQ(tally.fraction(), 0.2);
    // A count that starts again is a second pass: the first counts as complete.
    tally.record("read file", 0, 100 * MB);
    // The restart makes three passes of 100 MB: the first read counts in full, encrypt stands at
    // 20 and the new read at 0, so 120 / 300 = 0.4.
    EXPECT_DOUBLE_EQ(tally.fraction(), (100.0 + 20) / 300);
}

TEST(ProgressTally, NeverGoesBackAndCopesWithEmptyFiles) {
    ProgressTally more(1);
    more.record("read file", 100 * MB, 100 * MB);
    EXPECT_DOUBLE_EQ(more.fraction(), 1.0);
    more.record("write image", 0, 100 * MB);  // a phase nobody expected
    // Counting the extra phase plainly would give 100 / 200 = 0.5; the fraction holds at the
    // highest value already shown.
    EXPECT_DOUBLE_EQ(more.fraction(), 1.0);

    ProgressTally empty(2);
    empty.record("read file", 0, 0);
    // A phase of 0 out of 0 bytes counts as complete instead of dividing by zero, so one of two
    // phases gives a half.
    EXPECT_DOUBLE_EQ(empty.fraction(), 0.5);
    empty.record("write image", 0, 0);
    EXPECT_DOUBLE_EQ(empty.fraction(), 1.0);
}

TEST(ProgressFigures, SpeedAndTimeLeftOnceEstimable) {
    // The arguments are the fraction done, the total size and the seconds elapsed. After 0.2
    // seconds a speed would be a guess, so both estimates stay empty and the line ends after the
    // sizes.
    const ProgressFigures early = progress_figures(0.5, 512 * MB, 0.2);
    EXPECT_EQ(early.percent, 50);
    EXPECT_EQ(early.done_bytes, 256 * MB);
    EXPECT_FALSE(early.megabytes_per_second);
    EXPECT_FALSE(early.seconds_left);
    EXPECT_EQ(terminal_progress_line(early), " 50%  256.0 / 512.0 MB");

    // A quarter of 512 MB is 128 MB; in 4 seconds that is 32 MB/s, and the remaining 384 MB take
    // 12 seconds more.
    const ProgressFigures later = progress_figures(0.25, 512 * MB, 4.0);
    EXPECT_DOUBLE_EQ(*later.megabytes_per_second, 32.0);
    EXPECT_EQ(*later.seconds_left, 12u);
    EXPECT_EQ(terminal_progress_line(later), " 25%  128.0 / 512.0 MB  32.0 MB/s  0:12 left");
    EXPECT_EQ(clock_text(3 * 3600 + 61), "3:01:01");
    // Even huge sizes and a long wait must leave the line short enough for an 80-column terminal,
    // since a wrapped line could not be redrawn in place.
    EXPECT_LT(terminal_progress_line(progress_figures(0.999, 999999 * MB, 1e6)).size(), 79u);
}

TEST(TerminalProgress, LineIsDrawnInPlaceAndGoneBeforeOtherText) {
    std::ostringstream terminal, out;
    {
        TerminalProgress progress(terminal, out, 1);
        // Declared after the progress it refers to, so it is destroyed first.
        ProgressClearingStream clearing_out(terminal, progress);
        progress.report("read file", 0, 10 * MB);
        EXPECT_EQ(terminal.str(), "");  // a short operation shows nothing
        // Long enough to pass the initial delay during which nothing is drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        progress.report("read file", 5 * MB, 10 * MB);
        EXPECT_NE(terminal.str().find(" 50%  5.0 / 10.0 MB"), std::string::npos);
        progress.report("read file", 6 * MB, 10 * MB);  // too soon for another drawing
        EXPECT_EQ(terminal.str().find(" 60%"), std::string::npos);
        clearing_out << "Warning: something\n";
        // Passes the minimum gap between two drawings, so the next report is drawn again below the
        // warning.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        progress.report("read file", 7 * MB, 10 * MB);
        EXPECT_NE(terminal.str().find(" 70%"), std::string::npos);
    }
    // Checked after the block, when the progress object is gone. The raw bytes still hold the
    // drawn lines, so they are replayed as a terminal would show them: only the warning may
    // remain.
    EXPECT_EQ(quorb::testing::terminal_screen(terminal.str()), "Warning: something\n");
}

}  // namespace
