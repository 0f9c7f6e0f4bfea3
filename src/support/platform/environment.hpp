#pragma once
// The folders the environment names for this user, each looked up in one place and
// with one order of fallbacks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

// Whether this program was built for Windows; for the few places (tests among them)
// whose expectations differ by system.
bool is_windows();

// Whether this Windows program runs under wine, which leaves out a few Windows
// features (access lists on files among them); false elsewhere.
bool running_under_wine();

// An environment variable's text (UTF-8); nullopt when it is not set or empty.
std::optional<std::string> environment_text(const char* name);

// An environment variable naming a folder; nullopt when it is not set or empty.
std::optional<std::filesystem::path> environment_folder(const char* name);

// The user's home folder: HOME, else the user database (Windows: USERPROFILE, else
// HOMEDRIVE and HOMEPATH), else the working folder.
std::filesystem::path home_folder();

// Where the settings folder lives: the portable folder (Windows), else APPDATA, else the
// home folder.
std::filesystem::path settings_base_folder();

// The program's own folder inside it, shared by both programs: config.ini,
// window_state.json and the history receipts.
inline std::filesystem::path settings_folder() {
    return settings_base_folder() / "QUORB_Encryptor";
}

// Folders for this user's short-lived files, most fitting first: the runtime folder
// (XDG_RUNTIME_DIR), then the cache folder (XDG_CACHE_HOME, else ~/.cache). On
// Windows the portable folder, then the local application-data folder (LOCALAPPDATA).
std::vector<std::filesystem::path> user_runtime_folders();

// Whether the user chose the dark mode for programs (Windows: AppsUseLightTheme 0);
// false elsewhere, where the desktop's own palette says it.
bool system_prefers_dark_mode();

// The file whose presence beside the programs makes them portable (Windows): they keep
// their settings, window state and locks in that folder instead of the user's profile.
inline constexpr const char* PORTABLE_MARKER_FILE_NAME = "portable.txt";

// The running program's folder when the portable marker lies in it, else nothing.
// Always nothing outside Windows, where the program file QUORB_Encryptor would stand
// where its settings folder goes.
std::optional<std::filesystem::path> portable_folder();

// The desktop's offset from UTC, in minutes, at the instant `utc_seconds` (summer time
// included); 0 when the system cannot tell.
int local_utc_offset_minutes(std::int64_t utc_seconds);

}  // namespace quorb
