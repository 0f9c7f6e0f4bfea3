/*
 * Builds a dialog service from two callbacks, one that prints a warning and one that asks a
 * question and turns the typed line into yes or no.
 */
#include "app/terminal_dialogs.hpp"

#include <utility>

#include "support/utf8.hpp"

namespace quorb {
namespace {

// Only ASCII letters are lowered, so " YES " counts as yes, while "yeah" and an empty line count
// as no.
bool is_yes(const std::string& line) {
    std::string word = trim_unicode(line);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return word == "y" || word == "yes";
}

}  // namespace

DialogService terminal_dialog_service(std::ostream& err,
                                      std::function<TerminalAnswer(std::string_view)> ask) {
    // Both callbacks hold `err` by reference, so the stream must outlive the service.
    DialogService service;
    service.warn = [&err](const std::string& title, const std::string& text) {
        err << title << ": " << text << "\n" << std::flush;
    };
    service.ask = [&err, ask = std::move(ask)](const std::string& title, const std::string& text) {
        const TerminalAnswer answer = ask(title + ": " + text + " [y/N] ");
        if (!answer.have_terminal) {
            err << title << ": " << text << " -> no (there is no terminal to answer on)\n"
                << std::flush;
            return false;
        }
        return answer.line && is_yes(*answer.line);
    };
    return service;
}

}  // namespace quorb
