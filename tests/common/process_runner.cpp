// What the process runner does alike on every system.
#include <filesystem>
#include <system_error>

#include "common/process_runner.hpp"

namespace fs = std::filesystem;

namespace quorb::testing {

bool reachable_by_others(const fs::path& path) {
    // The absolute path gives the climb a fixed end: /a/b is checked as /a/b, /a and /, and the
    // root is its own parent. A step whose status cannot be read counts as closed.
    for (fs::path at = fs::absolute(path);; at = at.parent_path()) {
        std::error_code ec;
        const fs::perms perms = fs::status(at, ec).permissions();
        if (ec || (perms & fs::perms::others_exec) == fs::perms::none) return false;
        if (at == at.parent_path()) return true;
    }
}

fs::path program_reachable_by_others(const fs::path& program, const fs::path& folder) {
    if (reachable_by_others(program)) return program;
    const fs::path copy = folder / program.filename();
    fs::create_directories(folder);
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    // The copied file needs the execute bit for others too, whatever mode the original had.
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

}  // namespace quorb::testing
