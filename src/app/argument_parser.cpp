#include "app/argument_parser.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace quorb {
namespace {

// Help and usage are laid out for an 80-column terminal, less a margin of two.
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t MAX_HELP_POSITION = 24;
constexpr std::size_t SECTION_INDENT = 2;

struct ParseError {
    std::string message;
};

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// A quoted form of a value in error messages, like Python's repr() of a string.
std::string quoted(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (const char ch : text) {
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

// Greedy word wrap that breaks words longer than the width.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    std::vector<std::string> lines;
    std::string line;
    for (std::string& w : words) {
        while (w.size() > width) {
            if (!line.empty() && line.size() + 1 < width) {
                const std::size_t room = width - line.size() - 1;
                lines.push_back(line + " " + w.substr(0, room));
                w.erase(0, room);
            } else {
                if (!line.empty()) lines.push_back(line);
                lines.push_back(w.substr(0, width));
                w.erase(0, width);
            }
            line.clear();
        }
        if (w.empty()) continue;
        if (line.empty()) {
            line = w;
        } else if (line.size() + 1 + w.size() <= width) {
            line += " " + w;
        } else {
            lines.push_back(line);
            line = w;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lays usage parts out in lines of at most TEXT_WIDTH characters, each line after
// the first starting with `indent`.
std::vector<std::string> usage_lines(const std::vector<std::string>& parts,
                                     const std::string& indent, const std::string* prefix) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    std::size_t line_len = (prefix ? prefix->size() : indent.size()) - 1;
    for (const std::string& part : parts) {
        if (line_len + 1 + part.size() > TEXT_WIDTH && !line.empty()) {
            lines.push_back(indent + join(line, " "));
            line.clear();
            line_len = indent.size() - 1;
        }
        line.push_back(part);
        line_len += part.size() + 1;
    }
    if (!line.empty()) lines.push_back(indent + join(line, " "));
    if (prefix && !lines.empty()) lines[0].erase(0, indent.size());
    return lines;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "-" then digits, or "-" then digits, a full stop and at least one digit: "-5", "-.5",
// "-1.25". A plain scan, as the argument may be any length.
bool looks_like_negative_number(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    const std::size_t integer_end =
        std::find_if_not(arg.begin() + 1, arg.end(), is_digit) - arg.begin();
    if (integer_end == arg.size()) return true;
    if (arg[integer_end] != '.' || integer_end + 1 == arg.size()) return false;
    return std::all_of(arg.begin() + integer_end + 1, arg.end(), is_digit);
}

}  // namespace

std::optional<std::string> ParsedArguments::value(const std::string& dest) const {
    if (auto it = values.find(dest); it != values.end()) return it->second;
    return std::nullopt;
}

ArgumentParser::ArgumentParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
    specs_.push_back({Kind::Help, {"-h", "--help"}, "help", {}, "show this help message and exit"});
}

void ArgumentParser::add_positional(const std::string& name, std::vector<std::string> choices,
                                    std::string help) {
    specs_.push_back({Kind::Positional, {}, name, std::move(choices), std::move(help), true});
}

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
    if (!spec.choices.empty()) return "{" + join(spec.choices, ",") + "}";
    if (spec.kind == Kind::Positional) return spec.dest;
    std::string upper = spec.dest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string ArgumentParser::display_name(const Spec& spec) const {
    if (!spec.option_strings.empty()) return join(spec.option_strings, "/");
    return spec.dest;
}

std::string ArgumentParser::invocation(const Spec& spec) const {
    if (spec.kind == Kind::Positional) return metavar(spec);
    if (spec.kind == Kind::Option) {
        std::vector<std::string> forms;
        for (const auto& s : spec.option_strings) forms.push_back(s + " " + metavar(spec));
        return join(forms, ", ");
    }
    return join(spec.option_strings, ", ");
}

std::string ArgumentParser::format_usage() const {
    std::vector<std::string> optional_parts;
    std::vector<std::string> positional_parts;
    for (const Spec& spec : specs_) {
        if (spec.kind == Kind::Positional) {
            positional_parts.push_back(metavar(spec));
            continue;
        }
        std::string part = spec.option_strings.front();
        if (spec.kind == Kind::Option) part += " " + metavar(spec);
        optional_parts.push_back(spec.required ? part : "[" + part + "]");
    }
    const std::string prefix = "usage: ";
    std::vector<std::string> all = optional_parts;
    all.insert(all.end(), positional_parts.begin(), positional_parts.end());
    std::string usage = prog_;
    if (!all.empty()) usage += " " + join(all, " ");
    if (prefix.size() + usage.size() <= TEXT_WIDTH) return prefix + usage + "\n";

    std::vector<std::string> lines;
    if (static_cast<double>(prefix.size() + prog_.size()) <= 0.75 * TEXT_WIDTH) {
        const std::string indent(prefix.size() + prog_.size() + 1, ' ');
        if (!optional_parts.empty()) {
            std::vector<std::string> first = {prog_};
            first.insert(first.end(), optional_parts.begin(), optional_parts.end());
            lines = usage_lines(first, indent, &prefix);
            const auto more = usage_lines(positional_parts, indent, nullptr);
            lines.insert(lines.end(), more.begin(), more.end());
        } else {
            std::vector<std::string> first = {prog_};
            first.insert(first.end(), positional_parts.begin(), positional_parts.end());
            lines = usage_lines(first, indent, &prefix);
        }
    } else {
        const std::string indent(prefix.size(), ' ');
        lines = usage_lines(all, indent, nullptr);
        if (lines.size() > 1) {
            lines = usage_lines(optional_parts, indent, nullptr);
            const auto more = usage_lines(positional_parts, indent, nullptr);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        lines.insert(lines.begin(), prog_);
    }
    return prefix + join(lines, "\n") + "\n";
}

std::string ArgumentParser::format_help() const {
    std::size_t longest = 0;
    for (const Spec& spec : specs_) {
        longest = std::max(longest, invocation(spec).size() + SECTION_INDENT);
    }
    const std::size_t help_position = std::min(longest + 2, MAX_HELP_POSITION);
    const std::size_t help_width = std::max<std::size_t>(TEXT_WIDTH - help_position, 11);
    const std::size_t action_width = help_position - SECTION_INDENT - 2;

    const auto format_action = [&](const Spec& spec) {
        const std::string indent(SECTION_INDENT, ' ');
        const std::string header = invocation(spec);
        const auto help_lines = wrap(spec.help, help_width);
        if (help_lines.empty()) return indent + header + "\n";
        std::string out;
        if (header.size() <= action_width) {
            out = indent + header + std::string(action_width - header.size() + 2, ' ') +
                  help_lines[0] + "\n";
        } else {
            out = indent + header + "\n" + std::string(help_position, ' ') + help_lines[0] + "\n";
        }
        for (std::size_t i = 1; i < help_lines.size(); ++i) {
            out += std::string(help_position, ' ') + help_lines[i] + "\n";
        }
        return out;
    };

    std::string positionals, options;
    for (const Spec& spec : specs_) {
        (spec.kind == Kind::Positional ? positionals : options) += format_action(spec);
    }
    std::string help = format_usage() + "\n";
    if (!description_.empty()) help += join(wrap(description_, TEXT_WIDTH), "\n") + "\n\n";
    if (!positionals.empty()) help += "positional arguments:\n" + positionals;
    if (!positionals.empty() && !options.empty()) help += "\n";
    if (!options.empty()) help += "options:\n" + options;
    return help;
}

std::string ArgumentParser::format_error(const std::string& message) const {
    return format_usage() + prog_ + ": error: " + message + "\n";
}

ParseOutcome ArgumentParser::parse(const std::vector<std::string>& args) const {
    ParseOutcome outcome;
    ParsedArguments& parsed = outcome.arguments;
    std::vector<std::string> extras;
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
    const auto find_option = [&](const std::string& arg) -> std::optional<Match> {
        if (arg.empty() || arg[0] != '-') return std::nullopt;
        for (const Spec& spec : specs_) {
            for (const auto& s : spec.option_strings) {
                if (s == arg) return Match{&spec, s, std::nullopt};
            }
        }
        if (arg.size() == 1) return std::nullopt;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            const std::string name = arg.substr(0, eq);
            for (const Spec& spec : specs_) {
                for (const auto& s : spec.option_strings) {
                    if (s == name) return Match{&spec, s, arg.substr(eq + 1)};
                }
            }
        }
        std::vector<Match> matches;
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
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
            throw ParseError{"ambiguous option: " + arg + " could match " + join(names, ", ")};
        }
        if (matches.size() == 1) return matches.front();
        if (looks_like_negative_number(arg) || arg.find(' ') != std::string::npos) {
            return std::nullopt;
        }
        return Match{};  // looks like an option, but names none
    };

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
                                         join(quoted_choices, ", ") + ")"};
                    }
                    parsed.values[spec.dest] = arg;
                    seen.insert(&spec);
                } else {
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
                const bool joinable = match->option_string[1] != '-';
                while (!rest.empty() && joinable) {
                    const Spec* next = find_short_flag("-" + rest.substr(0, 1));
                    if (!next) break;
                    given.push_back(next);
                    rest.erase(0, 1);
                }
                if (match->explicit_value &&
                    (!joinable || match->explicit_value->empty() || !rest.empty())) {
                    throw ParseError{"argument " + display_name(*given.back()) +
                                     ": ignored explicit argument " + quoted(rest)};
                }
                for (const Spec* flag : given) {
                    if (flag->kind == Kind::Help) {
                        outcome.kind = ParseOutcome::Kind::Help;
                        outcome.text = format_help();
                        return outcome;
                    }
                    parsed.flags.insert(flag->dest);
                    seen.insert(flag);
                }
            } else if (match->explicit_value) {
                parsed.values[spec.dest] = *match->explicit_value;
            } else if (i + 1 < args.size() && i + 1 != end_of_options && !options[i + 1]) {
                parsed.values[spec.dest] = args[++i];
            } else {
                throw ParseError{"argument " + display_name(spec) + ": expected one argument"};
            }
            seen.insert(&spec);
        }

        std::vector<std::string> missing;
        for (const Spec& spec : specs_) {
            if (spec.required && !seen.contains(&spec)) missing.push_back(display_name(spec));
        }
        if (!missing.empty()) {
            throw ParseError{"the following arguments are required: " + join(missing, ", ")};
        }
        if (!extras.empty()) throw ParseError{"unrecognized arguments: " + join(extras, " ")};
    } catch (const ParseError& e) {
        outcome.kind = ParseOutcome::Kind::Error;
        outcome.arguments = {};
        outcome.text = format_error(e.message);
        return outcome;
    }
    return outcome;
}

}  // namespace quorb
