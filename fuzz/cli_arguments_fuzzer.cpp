// The command-line parser on arbitrary argument lists (the input split at NUL bytes):
// parsing never throws, and a parsed outcome always holds a known mode and the
// required user name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_arguments.hpp"
#include "app/cli_modes.hpp"

namespace {

std::vector<std::string> split_at_nul(std::string_view text) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quorb::ArgumentParser parser = quorb::make_cli_parser("QUORB_Encryptor");

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> args =
        size == 0 ? std::vector<std::string>{} : split_at_nul(text);
    const quorb::ParseOutcome outcome = parser.parse(args);
    if (outcome.kind != quorb::ParseOutcome::Kind::Parsed) {
        if (outcome.text.empty()) std::abort();  // help and errors always say something
        return 0;
    }
    const quorb::CliArguments cli = quorb::cli_arguments_from(outcome.arguments);
    if (quorb::find_cli_mode(cli.mode) == nullptr) std::abort();
    if (!outcome.arguments.value("user")) std::abort();
    return 0;
}
