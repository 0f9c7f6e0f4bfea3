/*
 * Declares what the command line accepts and turns a successful parse into a CliArguments. The two
 * functions are tied together by destination names: what is added as "--memo" is read back as
 * "memo", so a rename has to be made in both.
 */
#include "app/cli_arguments.hpp"

#include "app/cli_modes.hpp"

namespace quorb {

ArgumentParser make_cli_parser(const std::string& prog) {
    ArgumentParser parser(prog, "Halvaren CLI");
    parser.add_positional("mode", cli_mode_names(), "");
    parser.add_positional("file", {}, "Target file path");
    parser.add_option("--memo", "Operation memo");
    parser.add_option("--password", "Password for encryption/decryption (prompted if omitted)");
    parser.add_flag("--delete", "Delete the plaintext file after encrypting the file.");
    parser.add_flag("--rsa", "Encrypt / Decrypt RSA Mode");
    parser.add_option("--pubkey", "Path to public key file (only required in RSA encrypt mode)");
    parser.add_option("--user", "Encrypt & Decrypt Run Username", true);
    return parser;
}

CliArguments cli_arguments_from(const ParsedArguments& parsed) {
    CliArguments args;
    args.mode = parsed.value("mode").value_or("");
    args.file = parsed.value("file").value_or("");
    args.memo = parsed.value("memo").value_or("");
    // Stays optional, unlike the memo, so that a password left out can be told from one given as
    // an empty text.
    args.password = parsed.value("password");
    args.delete_flag = parsed.flag("delete");
    args.rsa = parsed.flag("rsa");
    args.pubkey = parsed.value("pubkey");
    args.user = parsed.value("user").value_or("");
    return args;
}

}  // namespace quorb
