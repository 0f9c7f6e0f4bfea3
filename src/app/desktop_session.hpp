#pragma once

namespace quorb {

// Whether desktop dialogs can be shown: always on Windows, on Linux when an X11 or
// Wayland display is named in the environment.
bool desktop_available();

}  // namespace quorb
