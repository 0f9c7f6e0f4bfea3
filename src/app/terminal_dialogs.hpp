#pragma once
// The dialog service of a command line without a desktop: everything on the terminal.
#include <functional>
#include <ostream>
#include <string_view>

#include "support/operation_io.hpp"
#include "support/platform/terminal.hpp"

namespace quorb {

// Warnings go to `err`; questions are asked with `ask` (the terminal in the program)
// and answered "no" when there is no terminal or no answer, so nothing is replaced unasked.
DialogService terminal_dialog_service(std::ostream& err,
                                      std::function<TerminalAnswer(std::string_view prompt)> ask);

}  // namespace quorb
