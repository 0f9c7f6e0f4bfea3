#pragma once
// The settings file "config.ini" and the settings record loaded from it at start-up.
#include <filesystem>
#include <string>
#include <string_view>

#include "sealing/operations/settings.hpp"

namespace quorb {

// Full path of the settings file; creates its folder (and missing parents).
std::string _conf_path();

// Loads the settings file, creating it with the defaults when nothing is there.
// Throws quorb::Error naming the file and what is wrong with it.
Settings load_config();

// The five lines of a new settings file, with the platform's line ends.
std::string default_settings_text();

// Builds the record from the file's text; `source` names the file in error messages.
Settings settings_from_text(std::string_view text, const std::string& source);

}  // namespace quorb
