// Windows environment; environment_posix.cpp holds the POSIX one.
#include "support/platform/environment.hpp"

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <system_error>

#include "support/platform/shared_module.hpp"
#include "support/platform/windows_text.hpp"

namespace fs = std::filesystem;

namespace quorb {

bool is_windows() {
    return true;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one of Windows does not. GetModuleHandleW only
    // looks up a module already loaded and adds no reference, so there is nothing to release.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<std::string> environment_text(const char* name) {
    const std::wstring wide_name = wide_from_bytes(name);
    // The wide lookup keeps characters that the process's narrow code page cannot hold.
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value || !*value) return std::nullopt;
    return utf8_from_wide(value, static_cast<int>(std::wcslen(value)));
}

std::optional<fs::path> environment_folder(const char* name) {
    const std::wstring wide_name = wide_from_bytes(name);
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (!value || !*value) return std::nullopt;
    // The wide value is already in the path's native form and needs no detour through UTF-8.
    return fs::path(value);
}

fs::path home_folder() {
    if (auto profile = environment_folder("USERPROFILE")) return *profile;
    auto drive = environment_folder("HOMEDRIVE");
    auto path = environment_folder("HOMEPATH");
    // HOMEPATH starts with a backslash, which replaces only what follows the drive: "C:" and
    // "\Users\a" give "C:\Users\a". One of the two alone is not enough and leads to the working
    // folder.
    if (drive && path) return *drive / *path;
    return fs::current_path();
}

fs::path settings_base_folder() {
    if (auto portable = portable_folder()) return *portable;
    if (auto appdata = environment_folder("APPDATA")) return *appdata;
    return home_folder();
}

std::vector<fs::path> user_runtime_folders() {
    std::vector<fs::path> folders;
    if (auto portable = portable_folder()) folders.push_back(*portable);
    if (auto local = environment_folder("LOCALAPPDATA")) {
        folders.push_back(*local);
    } else {
        folders.push_back(home_folder() / "AppData" / "Local");
    }
    return folders;
}

bool system_prefers_dark_mode() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    // The type filter makes a value that is not a DWORD fail, so light is filled with exactly four
    // bytes. A missing value also fails and counts as light mode.
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

std::optional<fs::path> portable_folder() {
    const fs::path program = running_program_file();
    // With an empty program path the marker would become a relative name, looked up in the working
    // folder.
    if (program.empty()) return std::nullopt;
    const fs::path programs = program.parent_path();
    std::error_code ec;
    // The error code keeps this from throwing: a marker that cannot be examined counts as absent,
    // as does a folder of that name.
    if (!fs::is_regular_file(programs / PORTABLE_MARKER_FILE_NAME, ec)) return std::nullopt;
    return programs;
}

int local_utc_offset_minutes(std::int64_t utc_seconds) {
    const __time64_t when = utc_seconds;
    std::tm local{};
    if (_localtime64_s(&local, &when) != 0) return 0;
    // The local fields read as if they were UTC, less the instant: the offset.
    const __time64_t as_utc = _mkgmtime64(&local);
    // Two hours east of UTC, the instant 1000000 reads back as 1007200, and 7200 / 60 gives 120. A
    // result of -1 is how _mkgmtime64 reports failure.
    return as_utc == -1 ? 0 : static_cast<int>((as_utc - when) / 60);
}

}  // namespace quorb
