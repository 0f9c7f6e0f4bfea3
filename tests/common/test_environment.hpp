#pragma once
// Environment variables set and removed by tests, on POSIX and Windows alike.
#include <cstdlib>
#include <string>

namespace quorb::test {

inline void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unset_environment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable there
#else
    unsetenv(name);
#endif
}

// The variable whose folder holds the container locks.
#ifdef _WIN32
inline constexpr const char* LOCK_BASE_VARIABLE = "LOCALAPPDATA";
#else
inline constexpr const char* LOCK_BASE_VARIABLE = "XDG_RUNTIME_DIR";
#endif

}  // namespace quorb::test
