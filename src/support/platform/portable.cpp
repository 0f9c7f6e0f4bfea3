// Portable mode: the same on every system, as it rests on program_folder() alone.
#include <system_error>

#include "support/platform/environment.hpp"

namespace fs = std::filesystem;

namespace quorb {

std::optional<fs::path> portable_folder() {
    const fs::path programs = program_folder();
    if (programs.empty()) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(programs / PORTABLE_MARKER_FILE_NAME, ec)) return std::nullopt;
    return programs;
}

}  // namespace quorb
