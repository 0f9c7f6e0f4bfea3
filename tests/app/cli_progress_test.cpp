// The command line's progress line on a terminal, its absence elsewhere, and Ctrl+C
// in the middle of a seal or an unseal. Runs the built QUORB_Encryptor on files large
// enough that each operation takes a while.
#include <gtest/gtest.h>

#include <chrono>

#include <cstring>
#include <map>
#include <random>

#include "common/process_runner.hpp"
#include "common/temp_folder.hpp"
#include "support/file_io.hpp"
#include "terminal_screen.hpp"

namespace fs = std::filesystem;
using quorb::testing::RunOptions;
using quorb::testing::RunResult;

namespace {

// Large enough that a seal and an unseal outlast the progress line's first drawing.
constexpr std::size_t LARGE = 160 << 20;
// Long enough to be interrupted well before it ends.
constexpr std::size_t HUGE_FILE = 160 << 20;

void write_random(const fs::path& path, std::size_t size) {
    std::mt19937_64 random(size);
    quorb::Bytes bytes(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    quorb::write_file_atomic(path, bytes);
}

std::map<std::string, quorb::Bytes> folder_contents(const fs::path& folder) {
    std::map<std::string, quorb::Bytes> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = quorb::read_file(entry.path());
    }
    return contents;
}

class CliProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.path();
        fs::create_directories(root_ / "appdata" / "QUORB_Encryptor");
        fs::create_directories(root_ / "work");
        work_ = root_ / "work";
        // Keep the input after sealing, so that one file serves every step.
        quorb::write_file_atomic(
            root_ / "appdata" / "QUORB_Encryptor" / "config.ini",
            quorb::as_bytes(std::string_view("[general]\ndelete_original = false\n"
                                             "overwrite_confirm = false\n")));
    }
    void TearDown() override { fs::remove_all(root_); }

    RunResult run(std::vector<std::string> args, bool on_terminal,
                  std::optional<std::string> interrupt_when_shown = std::nullopt) {
        RunOptions options;
        options.args = std::move(args);
        options.args.insert(options.args.begin(), "cli");
        options.args.insert(options.args.end(), {"--user", "u"});
        options.stdin_text = "pw\n";
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        options.terminal = on_terminal;
        options.terminal_streams = on_terminal;
        options.interrupt_when_shown = std::move(interrupt_when_shown);
        // On one core, so that an operation to be interrupted outlasts the progress line's
        // first drawing however many cores the machine has.
        options.one_core = options.interrupt_when_shown.has_value();
        return quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
    }

    const quorb::test::TempDir folder_{"quorb_progress_"};
    fs::path root_, work_;
};

TEST_F(CliProgress, TerminalShowsProgressAndEndsWithTodaysLinesOnly) {
    QUORB_SKIP_WITHOUT_POSIX_CHILD("the progress is read from a pseudo-terminal");
    write_random(work_ / "big.bin", LARGE);
    struct Step {
        std::vector<std::string> args;
        bool long_enough_to_draw;
    };
    const Step steps[] = {{{"encrypt", "big.bin"}, true},
                          {{"decrypt", "big.png"}, true},
                          {{"verify-chain", "big.png"}, false},
                          {{"tallyglass", "big.png"}, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[0]);
        // Today's output, on pipes: nothing but the operation's own lines.
        fs::remove(work_ / "big.bin_decrypted");
        // Each seal makes a new container, so both say the same.
        if (step.args[0] == "encrypt") fs::remove(work_ / "big.png");
        const RunResult piped = run(step.args, false);
        ASSERT_EQ(piped.status, 0) << piped.err;
        if (step.args[0] == "encrypt") {
            EXPECT_EQ(piped.out, "Encryption completed: " + (work_ / "big.png").string() + "\n");
        }
        EXPECT_EQ(piped.out.find('%'), std::string::npos);
        EXPECT_EQ(piped.err, "");

        fs::remove(work_ / "big.bin_decrypted");
        if (step.args[0] == "encrypt") fs::remove(work_ / "big.png");
        const auto started = std::chrono::steady_clock::now();
        const RunResult shown = run(step.args, true);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_EQ(shown.status, 0) << shown.terminal;
        if (step.long_enough_to_draw) {
            // The line is drawn from a quarter of a second on, the rate from half a second
            // on; a fast machine may finish sooner.
            if (took >= std::chrono::milliseconds(400)) {
                EXPECT_NE(shown.terminal.find("% "), std::string::npos) << shown.terminal;
            }
            if (took >= std::chrono::seconds(1)) {
                EXPECT_NE(shown.terminal.find(" MB/s"), std::string::npos) << shown.terminal;
            }
        }
        // Drawn in place and taken away: the screen holds exactly the piped lines.
        EXPECT_EQ(quorb::testing::terminal_screen(shown.terminal),
                  quorb::testing::terminal_screen(piped.err + piped.out));
    }
}

TEST_F(CliProgress, InterruptMidSealOrUnsealChangesNothing) {
    QUORB_SKIP_WITHOUT_POSIX_CHILD("the interrupt is Ctrl+C on a pseudo-terminal");
    // A container already there, whose history a new seal would take over.
    quorb::write_file_atomic(work_ / "data.bin", quorb::as_bytes(std::string_view("first")));
    ASSERT_EQ(run({"encrypt", "data.bin"}, false).status, 0);
    write_random(work_ / "data.bin", HUGE_FILE);
    const auto before = folder_contents(work_);
    const RunResult sealing = run({"encrypt", "data.bin"}, true, "% ");
    EXPECT_EQ(sealing.status, 130) << sealing.terminal;
    EXPECT_TRUE(folder_contents(work_) == before);

    ASSERT_EQ(run({"encrypt", "data.bin"}, false).status, 0);
    const auto sealed = folder_contents(work_);
    const RunResult unsealing = run({"decrypt", "data.png"}, true, "% ");
    EXPECT_EQ(unsealing.status, 130) << unsealing.terminal;
    EXPECT_TRUE(folder_contents(work_) == sealed);
}

}  // namespace
