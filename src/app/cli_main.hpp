#pragma once
// The command line after "cli": parse, check, read the password, run one operation.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/password_input.hpp"
#include "sealing/operations/settings.hpp"
#include "support/operation_io.hpp"

namespace quorb {

struct CliEnvironment {
    std::ostream& out;
    std::ostream& err;
    const Settings& config;
    std::function<std::string(const std::optional<std::string>& args_password, PasswordEntry entry)>
        read_password;
    DialogService dialogs;
    std::filesystem::path key_folder;  // where rsa_signer keeps its key pair
    // True when `err` is a terminal: seal, unseal, chain check and listing then show a
    // progress line on it.
    bool progress_on_terminal = false;
    // The user's state folder, where the receipts of the histories seen are kept;
    // empty for none.
    std::filesystem::path state_folder = {};
};

// What shells report for a program ended by an interrupt; main ends the program as an
// interrupt does when run_cli returns it.
inline constexpr int INTERRUPTED_STATUS = 130;

// Returns the exit status: 0 after an operation returned or after the help, 1 for a
// missing file, a decrypt path without ".png" or an error, 2 for rejected arguments,
// 130 when Ctrl+C stopped an operation before it changed anything.
int run_cli(const std::string& prog, const std::vector<std::string>& args,
            const CliEnvironment& env);

// The name the program goes by in its messages: the file name of `argv0` (UTF-8), less
// the ".exe" or ".com" that Windows programs carry, as users type it without.
std::string program_name(const std::string& argv0);

}  // namespace quorb
