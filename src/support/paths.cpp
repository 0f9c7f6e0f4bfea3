/*
 * Converts paths to and from UTF-8 by way of char8_t strings, which std::filesystem reads as UTF-8
 * on every system, and compares two paths by name first, then by the file behind them.
 */
#include "paths.hpp"

#include <system_error>

namespace quorb {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b) return true;
    std::error_code ec;
    // A missing file sets ec instead of throwing, and the answer is then false.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace quorb
