// POSIX environment; environment_windows.cpp holds the Windows one.
#include "support/platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {

bool is_windows() {
    return false;
}

bool running_under_wine() {
    return false;
}

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so that callers go on to their fallback instead of
    // building paths on an empty folder.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> environment_folder(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return path_from_utf8(value);
}

fs::path home_folder() {
    if (auto home = environment_folder("HOME")) return *home;
    // getpwuid gives null for a user without an entry. Its result lies in storage the C library
    // reuses, so the folder is copied into a path at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return path_from_utf8(entry->pw_dir);
    }
    return fs::current_path();
}

fs::path settings_base_folder() {
    // With APPDATA unset and HOME=/home/a, settings_folder() becomes /home/a/QUORB_Encryptor.
    if (auto appdata = environment_folder("APPDATA")) return *appdata;
    return home_folder();
}

std::vector<fs::path> user_runtime_folders() {
    std::vector<fs::path> folders;
    // The runtime folder has no substitute: without it the cache folder comes first. The list is
    // never empty, as one of the two branches below adds an entry.
    if (auto runtime = environment_folder("XDG_RUNTIME_DIR")) folders.push_back(*runtime);
    if (auto cache = environment_folder("XDG_CACHE_HOME")) {
        folders.push_back(*cache);
    } else {
        folders.push_back(home_folder() / ".cache");
    }
    return folders;
}

bool system_prefers_dark_mode() {
    return false;
}

std::optional<fs::path> portable_folder() {
    return std::nullopt;
}

int local_utc_offset_minutes(std::int64_t utc_seconds) {
    const std::time_t when = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    if (!::localtime_r(&when, &local)) return 0;
    // tm_gmtoff counts seconds east of UTC with summer time included: 19800 gives 330 minutes,
    // -12600 gives -210.
    return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace quorb
