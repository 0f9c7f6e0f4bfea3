// Systems whose desktop is always there (Windows); display_probe.cpp looks for a
// display server.
#include "desktop/display_probe.hpp"

namespace quorb {

DesktopCheck check_window_platform() {
    return {true, ""};
}

bool desktop_available() {
    return true;
}

}  // namespace quorb
