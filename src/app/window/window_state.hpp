#pragma once
// What the main window remembers between starts, in a small file of its own beside the
// settings file: the folder the file dialog last showed and the last user name. Never
// the password, nor anything else typed.
#include <filesystem>
#include <string>

namespace quorb {

struct WindowState {
    std::string last_folder;  // UTF-8; empty: the file dialog's own default
    std::string last_user;    // UTF-8; empty: the default user name
    bool operator==(const WindowState&) const = default;
};

// The file's name, beside config.ini.
inline constexpr const char* WINDOW_STATE_FILE_NAME = "window_state.json";

// What the file holds; an empty state when it is missing, unreadable or not ours, so
// that a damaged file never stops the window from opening.
WindowState load_window_state(const std::filesystem::path& file);

// Replaces the file through a temporary file in its folder. Throws quorb::Error.
void save_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace quorb
