#pragma once
#include "sealing/settings.hpp"

namespace quorb {

// Opens the main window and runs the event loop until it is closed.
// Needs a QApplication to exist already.
int launch_gui(const Settings& config);

}  // namespace quorb
