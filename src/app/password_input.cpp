/*
 * Gets the command line's password from the first source that yields one. choose_password holds
 * the order and touches input only through the functions in PasswordSources;
 * process_password_sources binds those to the real process, and read_password_from_stdin_or_prompt
 * joins the two with std::cerr for the warning.
 */
#include "app/password_input.hpp"

#include <iostream>

#include "support/error.hpp"
#include "support/platform/terminal.hpp"
#include "support/secret_text.hpp"

namespace quorb {

PasswordSources process_password_sources() {
    PasswordSources sources;
    sources.stdin_is_terminal = stdin_is_terminal;
    sources.read_stdin = read_all_stdin;
    sources.prompt_hidden = [](std::string_view prompt) {
        TerminalAnswer answer = ask_on_terminal(prompt, true);
        if (!answer.have_terminal) {
            throw Error(
                "No password: nothing was piped on the standard input and there is no terminal "
                "to ask on");
        }
        // A bare Enter gives an empty line rather than nullopt, so it passes this check as an
        // empty password.
        if (!answer.line) throw Error("No password: the terminal input ended");
        return std::move(*answer.line);
    };
    return sources;
}

std::string choose_password(const std::optional<std::string>& args_password,
                            const PasswordSources& sources, std::ostream& err,
                            PasswordEntry entry) {
    // An explicit password is never replaced by whatever happens to be on the standard
    // input (a loop reading a list from it, say).
    if (args_password) {
        err << "Warning: --password is deprecated. Use stdin instead.\n" << std::flush;
        return *args_password;
    }
    if (!sources.stdin_is_terminal()) {
        std::string piped = sources.read_stdin();
        while (!piped.empty() && (piped.back() == '\n' || piped.back() == '\r')) piped.pop_back();
        // Piped "pw\r\n" yields "pw"; a lone "\n" is stripped to nothing and falls through to the
        // prompt, which can still ask because it uses the terminal itself.
        if (!piped.empty()) return piped;
    }
    std::string typed = sources.prompt_hidden(PASSWORD_PROMPT);
    if (entry == PasswordEntry::confirmed) {
        std::string again = sources.prompt_hidden(PASSWORD_CONFIRM_PROMPT);
        const WipeOnExit wipe_again(again);
        if (again != typed) {
            // Wiped by hand on a mismatch, because on a match this string is the return value.
            wipe_text(typed);
            throw Error(PASSWORD_MISMATCH);
        }
    }
    return typed;
}

std::string read_password_from_stdin_or_prompt(const std::optional<std::string>& args_password,
                                               PasswordEntry entry) {
    return choose_password(args_password, process_password_sources(), std::cerr, entry);
}

}  // namespace quorb
