#pragma once
// The modes of the command line: one table that names them for the parser and tells
// the dispatch what each needs.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress_figures.hpp"

namespace quorb {

enum class CliMode { encrypt, decrypt, verify_chain, sign, verify_sign, tallyglass };

struct CliModeInfo {
    CliMode mode;
    std::string_view name;  // as typed after "cli"
    // In "Cannot <action> '<file>': <reason>" for a failure no step put into words.
    std::string_view action;
    // The operations that show progress and stop at Ctrl+C; none for the signatures.
    std::optional<OperationKind> operation;
    bool reads_password;  // unless --rsa
};

// Every mode, in the order the usage lists them.
std::span<const CliModeInfo> cli_modes();

// The mode named `name`; nullptr for a name that is none.
const CliModeInfo* find_cli_mode(std::string_view name);

std::vector<std::string> cli_mode_names();

}  // namespace quorb
