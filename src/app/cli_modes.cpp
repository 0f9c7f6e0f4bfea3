/*
 * Holds the fixed table of modes and answers lookups in it. The parser's choices and the dispatch
 * both draw on these rows, so a name the parser accepts is also found here.
 */
#include "app/cli_modes.hpp"

#include <array>

namespace quorb {
namespace {

// The size has to match the rows: a larger one would add blank entries with an empty name and mode
// encrypt.
constexpr std::array<CliModeInfo, 6> kModes = {{
    {CliMode::encrypt, "encrypt", "seal", OperationKind::seal, true},
    {CliMode::decrypt, "decrypt", "unseal", OperationKind::unseal, true},
    {CliMode::verify_chain, "verify-chain", "check the history of", OperationKind::chain_check,
     false},
    {CliMode::sign, "sign", "sign", std::nullopt, true},
    {CliMode::verify_sign, "verify-sign", "verify the signature of", std::nullopt, false},
    {CliMode::tallyglass, "tallyglass", "list the history of", OperationKind::listing, false},
}};

}  // namespace

std::span<const CliModeInfo> cli_modes() {
    return kModes;
}

// The result points into the static table, so it stays valid and must not be freed.
const CliModeInfo* find_cli_mode(std::string_view name) {
    for (const CliModeInfo& mode : kModes) {
        if (mode.name == name) return &mode;
    }
    return nullptr;
}

std::vector<std::string> cli_mode_names() {
    std::vector<std::string> names;
    for (const CliModeInfo& mode : kModes) names.emplace_back(mode.name);
    return names;
}

}  // namespace quorb
