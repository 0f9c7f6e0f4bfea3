#pragma once
#include <string>

#include "app/start_arguments.hpp"
#include "desktop/display_probe.hpp"

namespace quorb {

// Shows `message` in an error box when a desktop is there, for a window that cannot
// start: started from a menu, nobody reads the error stream. Creates the application.
void show_error_on_desktop(int& argc, char** argv, const std::string& message);
}  // namespace quorb
