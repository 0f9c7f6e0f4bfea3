/*
 * Turns a list of argument strings into named values and flags, or into a help or error text, by
 * the specs declared beforehand. The constructor and the add methods append to one list of specs,
 * whose order decides which positional is filled first and how the help is laid out. Parsing first
 * classifies the arguments, then consumes them from left to right, and last checks for missing and
 * left-over ones. A bad command line is thrown as an internal error and turned into an outcome
 * before parse returns, so callers look at the outcome's kind instead of catching. Usage, help and
 * error texts are built from the same specs.
 */
#include "app/argument_parser.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "app/help_layout.hpp"
#include "app/text_list.hpp"

namespace quorb {
namespace {

// Thrown and caught within parse. It has no std::exception base, so a handler for that type would
// not see it.
struct ParseError {
    std::string message;
};

// A quoted form of a value in error messages, like Python's repr() of a string.
std::string quoted(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    // Double quotes are chosen only when they save escaping: it's becomes "it's", while a text
    // with both kinds keeps single quotes and has its single ones escaped.
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char ch : text) {
        // As a signed char, a byte from 0x80 up would be negative and pass the control-character
        // test below; unsigned, the bytes of UTF-8 text go through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == quote) {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += quote;
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "-" then digits, or "-" then digits, a full stop and at least one digit: "-5", "-.5",
// "-1.25". A plain scan, as the argument may be any length.
bool looks_like_negative_number(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    // Index of the first character after the dash that is no digit: 2 for "-5", which is its whole
    // length, and 1 for "-.5".
    const std::size_t integer_end =
        std::find_if_not(arg.begin() + 1, arg.end(), is_digit) - arg.begin();
    if (integer_end == arg.size()) return true;
    // Turns down "-1e5", where something other than a full stop follows the digits, and "-1.",
    // where nothing follows the stop.
    if (arg[integer_end] != '.' || integer_end + 1 == arg.size()) return false;
    return std::all_of(arg.begin() + integer_end + 1, arg.end(), is_digit);
}

}  // namespace

std::optional<std::string> ParsedArguments::value(const std::string& dest) const {
    // An option given as "--name=" is stored with an empty string, so an empty value differs from
    // an option that was not given.
    if (auto it = values.find(dest); it != values.end()) return it->second;
    return std::nullopt;
}

ArgumentParser::ArgumentParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
    specs_.push_back({Kind::Help, {"-h", "--help"}, "help", {}, "show this help message and exit"});
}

void ArgumentParser::add_positional(const std::string& name, std::vector<std::string> choices,
                                    std::string help) {
    // The final true makes each positional required, so leaving one out is reported by parse.
    specs_.push_back({Kind::Positional, {}, name, std::move(choices), std::move(help), true});
}

// Makes the key a value is stored under: "--input-file" gives "input_file". The name needs a
// character other than a dash, else substr is given npos and throws.
static std::string dest_of(const std::string& option) {
    std::string dest = option.substr(option.find_first_not_of('-'));
    for (char& c : dest) {
        if (c == '-') c = '_';
    }
    return dest;
}

void ArgumentParser::add_option(const std::string& name, std::string help, bool required) {
    specs_.push_back({Kind::Option, {name}, dest_of(name), {}, std::move(help), required});
}

void ArgumentParser::add_flag(const std::string& name, std::string help) {
    specs_.push_back({Kind::Flag, {name}, dest_of(name), {}, std::move(help)});
}

std::string ArgumentParser::metavar(const Spec& spec) const {
    if (!spec.choices.empty()) return "{" + joined(spec.choices, ",") + "}";
    if (spec.kind == Kind::Positional) return spec.dest;
    std::string upper = spec.dest;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Names an argument in error messages, all its spellings together, as in "-h/--help".
std::string ArgumentParser::display_name(const Spec& spec) const {
    if (!spec.option_strings.empty()) return joined(spec.option_strings, "/");
    return spec.dest;
}

std::string ArgumentParser::invocation(const Spec& spec) const {
    if (spec.kind == Kind::Positional) return metavar(spec);
    if (spec.kind == Kind::Option) {
        std::vector<std::string> forms;
        // The placeholder is repeated after each spelling of the option.
        for (const auto& s : spec.option_strings) forms.push_back(s + " " + metavar(spec));
        return joined(forms, ", ");
    }
    return joined(spec.option_strings, ", ");
}

std::vector<HelpEntry> ArgumentParser::help_entries() const {
    std::vector<HelpEntry> entries;
    for (const Spec& spec : specs_) {
        std::string usage = metavar(spec);
        if (spec.kind != Kind::Positional) {
            usage = spec.option_strings.front();
            if (spec.kind == Kind::Option) usage += " " + metavar(spec);
            // Brackets mark what may be left out. Positionals never reach this, and are shown by
            // their bare name or choices.
            if (!spec.required) usage = "[" + usage + "]";
        }
        entries.push_back({spec.kind == Kind::Positional, usage, invocation(spec), spec.help});
    }
    return entries;
}

std::string ArgumentParser::format_usage() const {
    return usage_text(prog_, help_entries());
}

std::string ArgumentParser::format_help() const {
    return help_text(prog_, description_, help_entries());
}

std::string ArgumentParser::format_error(const std::string& message) const {
    return format_usage() + prog_ + ": error: " + message + "\n";
}

ParseOutcome ArgumentParser::parse(const std::vector<std::string>& args) const {
    ParseOutcome outcome;
    ParsedArguments& parsed = outcome.arguments;
    std::vector<std::string> extras;
    // Holds addresses of elements of specs_, which stay valid because parse is const and adds no
    // spec.
    std::set<const Spec*> seen;
    std::size_t next_positional = 0;
    std::vector<const Spec*> positionals;
    for (const Spec& spec : specs_) {
        if (spec.kind == Kind::Positional) positionals.push_back(&spec);
    }

    // The option an argument names: exact, with "=value", or by a unique prefix.
    struct Match {
        const Spec* spec = nullptr;
        std::string option_string;
        std::optional<std::string> explicit_value;
    };
    // Has three answers: nothing for a positional or a value, a match with a spec for a known
    // option, and a match without one for an unknown option. Throws when a prefix fits several.
    const auto find_option = [&](const std::string& arg) -> std::optional<Match> {
        if (arg.empty() || arg[0] != '-') return std::nullopt;
        for (const Spec& spec : specs_) {
            for (const auto& s : spec.option_strings) {
                // Exact spellings are tried before prefixes, so an option whose name begins
                // another's can still be given.
                if (s == arg) return Match{&spec, s, std::nullopt};
            }
        }
        // A lone dash counts as an ordinary argument.
        if (arg.size() == 1) return std::nullopt;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            const std::string name = arg.substr(0, eq);
            for (const Spec& spec : specs_) {
                for (const auto& s : spec.option_strings) {
                    // Only the first equals sign splits, so "--key=a=b" gives the value "a=b".
                    if (s == name) return Match{&spec, s, arg.substr(eq + 1)};
                }
            }
        }
        std::vector<Match> matches;
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
            // Without an equals sign eq is npos and the prefix is the whole argument. "--us=x"
            // finds "--user" with the value "x" if no other option begins with "--us".
            const std::string prefix = arg.substr(0, eq);
            std::optional<std::string> value;
            if (eq != std::string::npos) value = arg.substr(eq + 1);
            for (const Spec& spec : specs_) {
                for (const auto& s : spec.option_strings) {
                    if (s.starts_with(prefix)) matches.push_back({&spec, s, value});
                }
            }
        } else {
            const std::string short_prefix = arg.substr(0, 2);
            for (const Spec& spec : specs_) {
                for (const auto& s : spec.option_strings) {
                    if (s == short_prefix) {
                        // The rest is attached to the two-character option: "-hx" is "-h" with
                        // "x", which the flag handling later takes apart.
                        matches.push_back({&spec, s, arg.substr(2)});
                    } else if (s.starts_with(arg)) {
                        matches.push_back({&spec, s, std::nullopt});
                    }
                }
            }
        }
        if (matches.size() > 1) {
            std::vector<std::string> names;
            for (const auto& m : matches) names.push_back(m.option_string);
            throw ParseError{"ambiguous option: " + arg + " could match " + joined(names, ", ")};
        }
        if (matches.size() == 1) return matches.front();
        // Tested only after no option fitted, so "-5" or a dashed text with a space can serve as a
        // value or positional.
        if (looks_like_negative_number(arg) || arg.find(' ') != std::string::npos) {
            return std::nullopt;
        }
        return Match{};  // looks like an option, but names none
    };

    // Options that take a value are passed over, so their letter cannot follow a flag in a run.
    const auto find_short_flag = [&](const std::string& option) -> const Spec* {
        for (const Spec& spec : specs_) {
            if (spec.kind != Kind::Flag && spec.kind != Kind::Help) continue;
            for (const auto& s : spec.option_strings) {
                if (s == option) return &spec;
            }
        }
        return nullptr;
    };

    try {
        // Every argument is classified before any is used, as a misspelt option
        // anywhere makes the whole command line wrong.
        std::vector<std::optional<Match>> options(args.size());
        std::size_t end_of_options = args.size();
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--") {
                // Entries from here on stay empty, so later arguments count as positionals even
                // with a leading dash, a second "--" included.
                end_of_options = i;
                break;
            }
            options[i] = find_option(args[i]);
        }

        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (i == end_of_options) {
                // The marker goes with the positionals still to come; else it is left over.
                if (next_positional >= positionals.size()) extras.push_back(arg);
                continue;
            }
            const std::optional<Match>& match = options[i];
            if (!match) {
                if (next_positional < positionals.size()) {
                    const Spec& spec = *positionals[next_positional++];
                    if (!spec.choices.empty() && std::find(spec.choices.begin(), spec.choices.end(),
                                                           arg) == spec.choices.end()) {
                        std::vector<std::string> quoted_choices;
                        for (const auto& c : spec.choices) quoted_choices.push_back(quoted(c));
                        throw ParseError{"argument " + display_name(spec) +
                                         ": invalid choice: " + quoted(arg) + " (choose from " +
                                         joined(quoted_choices, ", ") + ")"};
                    }
                    parsed.values[spec.dest] = arg;
                    seen.insert(&spec);
                } else {
                    // Kept rather than thrown at once, so a later help flag still works and
                    // missing arguments are reported first.
                    extras.push_back(arg);
                }
                continue;
            }
            if (!match->spec) {
                extras.push_back(arg);
                continue;
            }
            const Spec& spec = *match->spec;
            if (spec.kind == Kind::Flag || spec.kind == Kind::Help) {
                // "-hh": single-dash flags may be run together; each letter must name one.
                std::vector<const Spec*> given = {&spec};
                std::string rest = match->explicit_value.value_or("");
                // A second dash marks a long option, whose explicit value is never read as further
                // flags.
                const bool joinable = match->option_string[1] != '-';
                while (!rest.empty() && joinable) {
                    const Spec* next = find_short_flag("-" + rest.substr(0, 1));
                    if (!next) break;
                    given.push_back(next);
                    rest.erase(0, 1);
                }
                // Fails for "--flag=1", for "-f=" with its empty value, and for a run such as
                // "-fx" where no flag is named "-x".
                if (match->explicit_value &&
                    (!joinable || match->explicit_value->empty() || !rest.empty())) {
                    throw ParseError{"argument " + display_name(*given.back()) +
                                     ": ignored explicit argument " + quoted(rest)};
                }
                // Reached only once the whole run is known to be good, so a bad letter is an error
                // even after "-h".
                for (const Spec* flag : given) {
                    if (flag->kind == Kind::Help) {
                        outcome.kind = ParseOutcome::Kind::Help;
                        outcome.text = format_help();
                        // Returns before the checks for missing and left-over arguments, so help
                        // works on an incomplete command line.
                        return outcome;
                    }
                    parsed.flags.insert(flag->dest);
                    seen.insert(flag);
                }
            } else if (match->explicit_value) {
                parsed.values[spec.dest] = *match->explicit_value;
            } else if (i + 1 < args.size() && i + 1 != end_of_options && !options[i + 1]) {
                // Taken only if the next argument neither looks like an option nor is the "--"
                // marker. Advancing i keeps the value from being read again as a positional. A
                // repeated option overwrites its earlier value.
                parsed.values[spec.dest] = args[++i];
            } else {
                throw ParseError{"argument " + display_name(spec) + ": expected one argument"};
            }
            seen.insert(&spec);
        }

        std::vector<std::string> missing;
        for (const Spec& spec : specs_) {
            // Compares by spec, not by stored value, so an option given an empty value still
            // counts as present.
            if (spec.required && !seen.contains(&spec)) missing.push_back(display_name(spec));
        }
        if (!missing.empty()) {
            throw ParseError{"the following arguments are required: " + joined(missing, ", ")};
        }
        if (!extras.empty()) throw ParseError{"unrecognized arguments: " + joined(extras, " ")};
    } catch (const ParseError& e) {
        outcome.kind = ParseOutcome::Kind::Error;
        // Drops whatever was stored before the failure, so an error outcome carries no half-read
        // arguments.
        outcome.arguments = {};
        outcome.text = format_error(e.message);
        return outcome;
    }
    // The kind is not set on this path, so the caller sees the one ParseOutcome starts with.
    return outcome;
}

}  // namespace quorb
