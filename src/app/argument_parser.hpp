#pragma once
// A command-line parser with the conventions users know from Python's argparse:
// positionals in order, options anywhere, "--opt=value", unique prefixes of long
// options, the last repeat wins, "-h/--help", and usage plus error line on failure.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/help_layout.hpp"

namespace quorb {

struct ParsedArguments {
    std::map<std::string, std::string> values;  // by destination name ("mode", "memo")
    std::set<std::string> flags;                // destination names of flags given

    std::optional<std::string> value(const std::string& dest) const;
    bool flag(const std::string& dest) const { return flags.contains(dest); }
};

struct ParseOutcome {
    enum class Kind { Parsed, Help, Error };
    Kind kind = Kind::Parsed;
    ParsedArguments arguments;
    std::string text;  // Help: the help for the output stream; Error: usage and error line
};

class ArgumentParser {
  public:
    ArgumentParser(std::string prog, std::string description);

    void add_positional(const std::string& name, std::vector<std::string> choices,
                        std::string help);
    void add_option(const std::string& name, std::string help, bool required = false);
    void add_flag(const std::string& name, std::string help);

    ParseOutcome parse(const std::vector<std::string>& args) const;

    std::string format_usage() const;
    std::string format_help() const;
    // The usage followed by "<prog>: error: <message>", as written on a parse error.
    std::string format_error(const std::string& message) const;

  private:
    enum class Kind { Positional, Option, Flag, Help };
    struct Spec {
        Kind kind;
        std::vector<std::string> option_strings;  // empty for positionals
        std::string dest;
        std::vector<std::string> choices;
        std::string help;
        bool required = false;
    };

    std::string metavar(const Spec& spec) const;
    std::string display_name(const Spec& spec) const;
    std::string invocation(const Spec& spec) const;
    std::vector<HelpEntry> help_entries() const;

    std::string prog_;
    std::string description_;
    std::vector<Spec> specs_;
};

}  // namespace quorb
