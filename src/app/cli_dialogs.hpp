#pragma once
// The dialog service of the command line.
#include <functional>
#include <ostream>

#include "app/terminal_dialogs.hpp"
#include "support/operation_io.hpp"

namespace quorb {

// Desktop message boxes when a desktop can be reached, found out at the first dialog
// (`ensure_gui` creates the application object first); otherwise the terminal service below.
DialogService make_cli_dialog_service(std::function<void()> ensure_gui, std::ostream& err);

}  // namespace quorb
