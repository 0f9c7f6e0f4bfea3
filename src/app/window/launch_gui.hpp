#pragma once
#include <optional>
#include <string>

#include "sealing/operations/settings.hpp"

namespace quorb {

// Opens the main window and runs the event loop until it is closed. `file`, when
// given, stands in the file field as if it had been chosen.
// Needs a QApplication to exist already.
int launch_gui(const Settings& config, const std::optional<std::string>& file = std::nullopt);

}  // namespace quorb
