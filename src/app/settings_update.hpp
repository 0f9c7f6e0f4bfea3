#pragma once
// Changing one setting of "config.ini" from the window, keeping the rest of the file
// (other keys, comments, line ends) as the user wrote it.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorb {

// `text` with `key` of section [general] set to "true" or "false": the key's line gets
// the new value, or, when the section lacks the key, a line is added right after the
// section's header. Throws quorb::Error when `text` has no section [general].
std::string settings_text_with(std::string_view text, std::string_view key, bool value);

// Sets `key` in the settings file at `file`, replacing it through a temporary file.
// Throws quorb::Error naming the file.
void save_setting(const std::filesystem::path& file, std::string_view key, bool value);

}  // namespace quorb
