#include "desktop/display_probe.hpp"

// Desktops with a display server (X11, Wayland); display_probe_always.cpp serves
// systems whose desktop is always there.
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/platform/local_socket.hpp"

namespace quorb {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Probe {
    bool answers = false;
    bool named = false;  // whether the environment names this display at all
    std::string reason;
};

Probe probe_x11() {
    const std::string display = environment("DISPLAY");
    if (display.empty()) return {false, false, "DISPLAY is not set"};
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return {answers, true, "the X display '" + display + "' named by DISPLAY cannot be reached"};
}

Probe probe_wayland() {
    if (!environment("WAYLAND_SOCKET").empty()) return {true, true, ""};  // handed over open
    const std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) return {false, false, "WAYLAND_DISPLAY is not set"};
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return {false, true, "XDG_RUNTIME_DIR is not set"};
        path = runtime + "/" + name;
    }
    if (local_socket_answers(path)) return {true, true, ""};
    return {false, true, "the Wayland display '" + name + "' cannot be reached"};
}

// The platforms Qt tries, in order: QT_QPA_PLATFORM's list ("wayland;xcb", options after
// ':' dropped), else Wayland or X11, whichever answers.
std::vector<std::string> qt_platforms() {
    std::vector<std::string> names;
    const std::string list = environment("QT_QPA_PLATFORM");
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty()) names.emplace_back(entry);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (names.empty()) names = {"wayland", "xcb"};
    return names;
}

bool is_display_platform(const std::string& name) {
    return name == "xcb" || name.starts_with("wayland");
}

// `headless_counts`: whether a platform without a display (offscreen, vnc, …) will do.
DesktopCheck check(bool headless_counts) {
    Probe failed;
    for (const std::string& platform : qt_platforms()) {
        if (!is_display_platform(platform)) {
            if (headless_counts) return {true, ""};
            return {false, "the Qt platform '" + platform + "' shows nothing on a desktop"};
        }
        const Probe probe = platform == "xcb" ? probe_x11() : probe_wayland();
        if (probe.answers) return {true, ""};
        // A display that is named but silent says most; else the one most systems use.
        if (failed.reason.empty() || (probe.named && !failed.named) ||
            (!failed.named && platform == "xcb")) {
            failed = probe;
        }
    }
    return {false, failed.reason};
}

}  // namespace

DesktopCheck check_window_platform() {
    return check(true);
}

bool desktop_available() {
    return check(false).available;
}

}  // namespace quorb
