/*
 * Looks at the first argument after the program name to choose between window and command line and
 * to recognise a file handed over.
 */
#include "app/start_arguments.hpp"

#include <filesystem>
#include <system_error>

#include "support/paths.hpp"

namespace quorb {

bool starts_window(const std::vector<std::string>& args) {
    return args.empty() || args[0] != "cli";
}

std::optional<std::string> file_named_at_start(const std::vector<std::string>& args) {
    // The two mode words are tested before the disk, so a file called "cli" is not picked up by
    // its bare name.
    if (args.empty() || args[0] == "gui" || args[0] == "cli") return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(args[0]), ec)) return std::nullopt;
    return args[0];
}

}  // namespace quorb
