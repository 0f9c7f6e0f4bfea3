#include "app/window/launch_gui.hpp"

namespace quorb {

// Placeholder until the main window lands.
int launch_gui(const Settings&) { return 0; }

}  // namespace quorb
