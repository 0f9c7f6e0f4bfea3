#pragma once
// The usage and help text of a command line, laid out as Python's argparse lays them
// out for an 80-column terminal: the usage wrapped under the program's name, then the
// description and the arguments in two columns.
#include <string>
#include <vector>

namespace quorb {

// One argument as the usage and the help show it.
struct HelpEntry {
    bool positional = false;
    std::string usage;       // in the usage line: "{encrypt,decrypt}", "[-h]", "--memo MEMO"
    std::string invocation;  // in the list of arguments: "-h, --help", "--memo MEMO"
    std::string help;
};

// "usage: <prog> <options> <positionals>" and a line end, wrapped.
std::string usage_text(const std::string& prog, const std::vector<HelpEntry>& entries);

// The usage, the description, then the positional arguments and the options.
std::string help_text(const std::string& prog, const std::string& description,
                      const std::vector<HelpEntry>& entries);

}  // namespace quorb
