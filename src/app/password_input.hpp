#pragma once
// Where the command line takes the password from: piped input, --password, the terminal.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorb {

inline constexpr std::string_view PASSWORD_PROMPT = "\xF0\x9F\x94\x91 Enter password: ";
inline constexpr std::string_view PASSWORD_CONFIRM_PROMPT = "\xF0\x9F\x94\x91 Confirm password: ";

// A password that makes something new (a seal) is typed twice at the terminal, so that a
// typing error cannot lock the file away; piped input and --password are read once.
enum class PasswordEntry { once, confirmed };

inline constexpr const char* PASSWORD_MISMATCH =
    "The two passwords typed differ; nothing was sealed. Run the command again";

// The password sources, so that the order of the rules can be tested without a terminal.
struct PasswordSources {
    std::function<bool()> stdin_is_terminal;
    std::function<std::string()> read_stdin;
    // Prompts on the terminal with echo off; throws quorb::Error when it cannot.
    std::function<std::string(std::string_view prompt)> prompt_hidden;
};

// The process's own sources: standard input and the controlling terminal.
PasswordSources process_password_sources();

// --password with a deprecation warning on `err` when it is given (the empty text
// included), else piped input (trailing CR and LF removed) when not empty, else the
// hidden prompt on the terminal, twice with PasswordEntry::confirmed (throws
// quorb::Error PASSWORD_MISMATCH when the two differ).
std::string choose_password(const std::optional<std::string>& args_password,
                            const PasswordSources& sources, std::ostream& err,
                            PasswordEntry entry = PasswordEntry::once);

std::string read_password_from_stdin_or_prompt(const std::optional<std::string>& args_password,
                                               PasswordEntry entry = PasswordEntry::once);

}  // namespace quorb
