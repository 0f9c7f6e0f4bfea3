#pragma once
// What the arguments after the program name ask of the start.
#include <optional>
#include <string>
#include <vector>

namespace quorb {

// Whether the arguments after the program name start the window ("cli" alone does not).
bool starts_window(const std::vector<std::string>& args);

// The file a desktop or file manager hands over (`QUORB_Encryptor FILE`): the first
// argument when it names an existing regular file, else nothing.
std::optional<std::string> file_named_at_start(const std::vector<std::string>& args);

}  // namespace quorb
