#include "app/desktop_session.hpp"

#include <cstdlib>

namespace quorb {

bool desktop_available() {
#if defined(_WIN32) || defined(__APPLE__)
    return true;
#else
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
#endif
}

}  // namespace quorb
