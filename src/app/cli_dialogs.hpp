#pragma once
// The dialog service of the command line.
#include <functional>
#include <ostream>
#include <string_view>

#include "support/operation_io.hpp"
#include "support/platform/terminal.hpp"

namespace quorb {

// Desktop message boxes when a desktop can be reached, found out at the first dialog
// (`ensure_gui` creates the application object first); otherwise the terminal service below.
DialogService make_cli_dialog_service(std::function<void()> ensure_gui, std::ostream& err);

// Warnings go to `err`; questions are asked with `ask` (the terminal in the program)
// and answered "no" when there is no terminal or no answer, so nothing is replaced unasked.
DialogService terminal_dialog_service(std::ostream& err,
                                      std::function<TerminalAnswer(std::string_view prompt)> ask);

}  // namespace quorb
