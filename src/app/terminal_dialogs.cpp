/*
 * Supplies dialogs as lines of text: warnings go to the error stream, and questions go through the
 * given `ask` function and count as agreed only on a clear yes. Both callbacks keep a reference to
 * `err`, so that stream must outlive the returned service.
 */
#include "app/terminal_dialogs.hpp"

#include <utility>

#include "support/safe_text.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

bool is_yes(const std::string& line) {
    std::string word = trim_unicode(line);
    for (char& c : word) {
        // Only ASCII letters are lowered, independent of the locale, so " YES " is accepted as
        // "yes".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word == "y" || word == "yes";
}

// The dialog as one terminal line: its texts may quote file names and records.
std::string dialog_line(const std::string& title, const std::string& text) {
    return printable_text(title, LineFeeds::kept) + ": " + printable_text(text, LineFeeds::kept);
}

}  // namespace

DialogService terminal_dialog_service(std::ostream& err,
                                      std::function<TerminalAnswer(std::string_view)> ask) {
    DialogService service;
    service.warn = [&err](const std::string& title, const std::string& text) {
        err << dialog_line(title, text) << "\n" << std::flush;
    };
    service.ask = [&err, ask = std::move(ask)](const std::string& title, const std::string& text) {
        const TerminalAnswer answer = ask(dialog_line(title, text) + " [y/N] ");
        // The question is still printed along with the answer taken for it, so the output shows
        // why nothing was done.
        if (!answer.have_terminal) {
            err << dialog_line(title, text) << " -> no (there is no terminal to answer on)\n"
                << std::flush;
            return false;
        }
        // A terminal that delivers no line also counts as no.
        return answer.line && is_yes(*answer.line);
    };
    return service;
}

}  // namespace quorb
