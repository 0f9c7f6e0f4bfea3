#pragma once
// Whether a desktop can be reached, asked before Qt's application object is made:
// Qt ends the process when its platform plugin cannot open a display.
#include <string>

namespace quorb {

struct DesktopCheck {
    bool available = false;
    std::string reason;  // why not, for the user: "DISPLAY is not set", …
};

// Whether the window can be shown: always on Windows and macOS; elsewhere when the X11
// or Wayland display that Qt would use answers, or when QT_QPA_PLATFORM chooses a
// platform that needs no display (offscreen, for instance).
DesktopCheck check_window_platform();

// Whether desktop dialogs can be shown to a user who can answer them: as above, but a
// platform without a display does not count.
bool desktop_available();

}  // namespace quorb
