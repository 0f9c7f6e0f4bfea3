#pragma once
#include <optional>
#include <string>
#include <vector>

#include "desktop/display_probe.hpp"

namespace quorb {

// Shows `message` in an error box when a desktop is there, for a window that cannot
// start: started from a menu, nobody reads the error stream. Creates the application.
void show_error_on_desktop(int& argc, char** argv, const std::string& message);

// Whether the arguments after the program name start the window ("cli" alone does not).
bool starts_window(const std::vector<std::string>& args);

// The file a desktop or file manager hands over (`QUORB_Encryptor FILE`): the first
// argument when it names an existing regular file, else nothing.
std::optional<std::string> file_named_at_start(const std::vector<std::string>& args);

}  // namespace quorb
