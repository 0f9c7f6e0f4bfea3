#pragma once
// The few calls of the command line that differ between operating systems:
// the terminal, the standard input and the home folder.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

bool stdin_is_terminal();
bool stderr_is_terminal();

// While it lives, an interrupt (Ctrl+C) does not end the program but sets `flag`, so
// that the running operation stops at its next checkpoint and changes nothing. A
// second interrupt calls `cleanup` (when given; it must be safe in a signal handler)
// and ends the program as an interrupt does.
// Ends the program as an interrupt does (shells then report status 130).
[[noreturn]] void end_as_interrupted();

class InterruptSetsFlag {
  public:
    InterruptSetsFlag(std::atomic<bool>& flag, void (*cleanup)() = nullptr);
    ~InterruptSetsFlag();
    InterruptSetsFlag(const InterruptSetsFlag&) = delete;
    InterruptSetsFlag& operator=(const InterruptSetsFlag&) = delete;
};

// The standard input read to its end as UTF-8 text (on Windows converted from the
// system's code page); line ends are left as they are.
std::string read_all_stdin();

struct TerminalAnswer {
    bool have_terminal = false;       // false: there is no terminal to ask on
    std::optional<std::string> line;  // the line without its line feed; nullopt at end of input
};

// Writes `prompt` on the terminal itself (not the standard streams) and reads one
// line there, with echo off when `hide_input` is true; works when the standard
// input is redirected.
TerminalAnswer ask_on_terminal(std::string_view prompt, bool hide_input);

std::filesystem::path home_folder();

// An environment variable naming a folder; nullopt when it is not set or empty.
std::optional<std::filesystem::path> environment_folder(const char* name);

// The program's arguments as UTF-8 texts, argv[0] included.
std::vector<std::string> program_arguments(int argc, char** argv);

// Lets the console show the program's UTF-8 lines (Windows); nothing elsewhere.
void prepare_console_output();

}  // namespace quorb
