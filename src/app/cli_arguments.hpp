#pragma once
// The arguments of the command line ("QUORB_Encryptor cli ...").
#include <optional>
#include <string>
#include <vector>

#include "app/argument_parser.hpp"

namespace quorb {

struct CliArguments {
    std::string mode;
    std::string file;
    std::string memo;
    std::optional<std::string> password;
    bool delete_flag = false;
    bool rsa = false;
    std::optional<std::string> pubkey;
    std::string user;
};

// The parser of the modes (cli_modes.hpp) and their options; `prog` is the program's file name.
ArgumentParser make_cli_parser(const std::string& prog);

CliArguments cli_arguments_from(const ParsedArguments& parsed);

}  // namespace quorb
