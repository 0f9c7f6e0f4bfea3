#pragma once
// Runs the built program as a child process, as a user would from a shell.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorb::testing {

struct RunOptions {
    std::vector<std::string> args;  // after the program name
    std::optional<std::string>
        stdin_text;                 // piped in; nullopt: a closed empty pipe or the terminal
    std::filesystem::path appdata;  // APPDATA of the child
    std::filesystem::path working_folder;
    // With a terminal: the child gets a pseudo-terminal as its controlling terminal
    // (and as stdin unless stdin_text is given); each pair waits for the text to
    // appear on the terminal, then types the answer.
    bool terminal = false;
    std::vector<std::pair<std::string, std::string>> terminal_script;
    // With a terminal: standard output and error go to it too, as in an interactive shell.
    bool terminal_streams = false;
    // Sends an interrupt (SIGINT, as Ctrl+C does) once the terminal shows this text.
    std::optional<std::string> interrupt_when_shown;
    // Sends a termination request (SIGTERM) once the terminal shows this text: a point
    // the child has reached, where a timer would stop it at a point its speed decides.
    std::optional<std::string> terminate_when_shown;
    // Ends the child (SIGTERM) after this many seconds: for starts that open the window.
    std::optional<int> stop_after_seconds;
    // Kills the child (SIGKILL) when it runs longer than this.
    int deadline_seconds = 90;
    // Further environment variables of the child, set or replaced.
    std::vector<std::pair<std::string, std::string>> environment;
    // Largest file the child may write (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write
    // beyond it fails as on a full disk).
    std::optional<unsigned long long> file_size_limit;
    // Runs the child as the user and group "nobody" (65534) without supplementary
    // groups when the test runs as root, so that file permissions apply.
    bool unprivileged = false;
    // Whether Qt is told to draw offscreen, which needs no display; without it the child
    // sees the desktop that `environment` names (DISPLAY is otherwise unset).
    bool offscreen = true;
    // Largest address space of the child (RLIMIT_AS): allocations beyond it fail.
    std::optional<unsigned long long> address_space_limit;
    // Runs the child on one of the cores the test may use (Linux), so that it takes about
    // as long on a machine of many cores as on one of few.
    bool one_core = false;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::string terminal;  // what the child wrote on its terminal
};

// Whether the runner gives the child what only POSIX has: a terminal, another user,
// resource limits.
bool runs_posix_children();

// For tests whose child needs what only the POSIX runner gives it: they skip on
// Windows, saying why.
#define QUORB_SKIP_WITHOUT_POSIX_CHILD(reason) \
    if (!quorb::testing::runs_posix_children()) GTEST_SKIP() << (reason)

// A path by which the user "nobody" can start `program`: the program itself when
// every folder above it lets others in, else a copy made in `folder` (which must let
// others in). A build folder inside a private home folder is out of that user's reach.
std::filesystem::path program_reachable_by_others(const std::filesystem::path& program,
                                                  const std::filesystem::path& folder);

// Whether every folder from the root down to `path` lets others pass through.
bool reachable_by_others(const std::filesystem::path& path);

// Runs without a desktop (no DISPLAY, Qt offscreen) and, unless `terminal` is set,
// without a controlling terminal. Safe to call from several threads at once: the
// child allocates nothing between fork and exec.
RunResult run_program(const std::filesystem::path& program, const RunOptions& options);

}  // namespace quorb::testing
