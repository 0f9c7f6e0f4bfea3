// Windows environment; environment_posix.cpp holds the POSIX one.
#include "support/platform/environment.hpp"

#include <cstdlib>
#include <cwchar>

#include "support/platform/windows_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

// Looks up the user's folders through the wide-character environment, so that names outside the
// ANSI code page survive. An unset and an empty variable count alike, and either leads to the next
// fallback. home_folder() backs both the settings folder and the local data folder.
bool is_windows() {
    return true;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this extra function; the one in Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::string> environment_text(const char* name) {
    const std::wstring wide_name = wide_from_bytes(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value || !*value) return std::nullopt;
    return utf8_from_wide(value, static_cast<int>(std::wcslen(value)));
}

std::optional<fs::path> environment_folder(const char* name) {
    const std::wstring wide_name = wide_from_bytes(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
}

fs::path home_folder() {
    if (auto profile = environment_folder("USERPROFILE")) return *profile;
    auto drive = environment_folder("HOMEDRIVE");
    auto path = environment_folder("HOMEPATH");
    if (drive && path) return *drive / *path;
    return fs::current_path();
}

fs::path settings_base_folder() {
    if (auto appdata = environment_folder("APPDATA")) return *appdata;
    return home_folder();
}

std::vector<fs::path> user_runtime_folders() {
    if (auto local = environment_folder("LOCALAPPDATA")) return {*local};
    return {home_folder() / "AppData" / "Local"};
}

}  // namespace quorb
