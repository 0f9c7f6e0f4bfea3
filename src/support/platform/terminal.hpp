#pragma once
// The terminal (Windows: the console), the standard input and the program's arguments.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

bool stdin_is_terminal();
bool stderr_is_terminal();

// The standard input read to its end as UTF-8 text (text_from_piped_bytes); line
// ends are left as they are.
std::string read_all_stdin();

// Piped bytes as UTF-8 text, so that a password typed the same way gives the same
// text, and the same key, on every system. POSIX systems pipe UTF-8: the bytes stay
// as they are. On Windows, bytes that are valid UTF-8 (a leading byte-order mark
// dropped) are taken as they are, as PowerShell and `chcp 65001` consoles send them;
// other bytes are decoded with the console's input code page (without a console, the
// ANSI code page), as cmd's pipes carry them. Wipes what it replaces.
std::string text_from_piped_bytes(std::string bytes);

struct TerminalAnswer {
    bool have_terminal = false;       // false: there is no terminal to ask on
    std::optional<std::string> line;  // the line without its line feed; nullopt at end of input
};

// Writes `prompt` on the terminal itself (not the standard streams) and reads one
// line there, with echo off when `hide_input` is true; works when the standard
// input is redirected. On Windows the console is read as UTF-16 (ReadConsoleW).
TerminalAnswer ask_on_terminal(std::string_view prompt, bool hide_input);

// The program's arguments as UTF-8 texts, argv[0] included.
std::vector<std::string> program_arguments(int argc, char** argv);

// Lets the console show the program's UTF-8 lines (Windows); nothing elsewhere.
void prepare_console_output();

// A program that is started without a console of its own (a Windows program built
// for the window) writes its command-line output to the console it was started
// from, when there is one. Nothing elsewhere.
void use_parent_console_for_output();

}  // namespace quorb
