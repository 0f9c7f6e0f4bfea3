/*
 * Turns the parser's entries into the usage and the full help text. Each text splits the entries
 * into options and positionals; the usage shows options first, the help lists positionals first.
 * Usage parts are kept whole and moved between lines, while descriptions are wrapped word by word.
 * The help begins with the usage, so a change to the usage layout shows in both.
 */
#include "app/help_layout.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/text_list.hpp"

namespace quorb {
namespace {

// Help and usage are laid out for an 80-column terminal, less a margin of two.
constexpr std::size_t kTextWidth = 78;
// Caps the column where descriptions start, so that one long invocation cannot squeeze them all to
// the right.
constexpr std::size_t kMaxHelpPosition = 24;
constexpr std::size_t kSectionIndent = 2;

// Greedy word wrap that breaks words longer than the width.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));

    std::vector<std::string> lines;
    std::string line;
    for (std::string& w : words) {
        // The width must be at least 1, or this loop would never shorten the word. With width 10,
        // line "ab" and a 15-letter word, 7 letters fill up the line as "ab" plus a space, and the
        // remaining 8 start the next one.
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

// Lays usage parts out in lines of at most kTextWidth characters, each line after
// the first starting with `indent`.
std::vector<std::string> usage_lines(const std::vector<std::string>& parts,
                                     const std::string& indent, const std::string* prefix) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    // Starts one short because every part below adds its size plus one for a space, which the
    // first part does not have. The indent must therefore not be empty.
    std::size_t line_len = (prefix ? prefix->size() : indent.size()) - 1;
    for (const std::string& part : parts) {
        // A part too wide for any line still goes out whole on its own line; the second test keeps
        // an empty line from being written before it.
        if (line_len + 1 + part.size() > kTextWidth && !line.empty()) {
            lines.push_back(indent + joined(line, " "));
            line.clear();
            line_len = indent.size() - 1;
        }
        line.push_back(part);
        line_len += part.size() + 1;
    }
    if (!line.empty()) lines.push_back(indent + joined(line, " "));
    // The caller puts the prefix in front of the first line itself, so the indent added above is
    // cut off there.
    if (prefix && !lines.empty()) lines[0].erase(0, indent.size());
    return lines;
}

}  // namespace

std::string usage_text(const std::string& prog, const std::vector<HelpEntry>& entries) {
    std::vector<std::string> optional_parts;
    std::vector<std::string> positional_parts;
    for (const HelpEntry& entry : entries) {
        (entry.positional ? positional_parts : optional_parts).push_back(entry.usage);
    }
    const std::string prefix = "usage: ";
    std::vector<std::string> all = optional_parts;
    all.insert(all.end(), positional_parts.begin(), positional_parts.end());
    std::string usage = prog;
    if (!all.empty()) usage += " " + joined(all, " ");
    if (prefix.size() + usage.size() <= kTextWidth) return prefix + usage + "\n";

    std::vector<std::string> lines;
    // The limit is 58.5, so with the 7 characters of the prefix a program name of up to 51 shares
    // its line with the parts.
    if (static_cast<double>(prefix.size() + prog.size()) <= 0.75 * kTextWidth) {
        // Aligns later lines under the first part: 13 spaces for a 5-letter program name.
        const std::string indent(prefix.size() + prog.size() + 1, ' ');
        if (!optional_parts.empty()) {
            std::vector<std::string> first = {prog};
            first.insert(first.end(), optional_parts.begin(), optional_parts.end());
            lines = usage_lines(first, indent, &prefix);
            // Laid out separately so that positionals begin on a new line rather than behind the
            // last option.
            const auto more = usage_lines(positional_parts, indent, nullptr);
            lines.insert(lines.end(), more.begin(), more.end());
        } else {
            std::vector<std::string> first = {prog};
            first.insert(first.end(), positional_parts.begin(), positional_parts.end());
            lines = usage_lines(first, indent, &prefix);
        }
    } else {
        const std::string indent(prefix.size(), ' ');
        lines = usage_lines(all, indent, nullptr);
        // Options and positionals share a line below the program name only if everything fits on
        // that one; otherwise each group starts its own.
        if (lines.size() > 1) {
            lines = usage_lines(optional_parts, indent, nullptr);
            const auto more = usage_lines(positional_parts, indent, nullptr);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        lines.insert(lines.begin(), prog);
    }
    return prefix + joined(lines, "\n") + "\n";
}

std::string help_text(const std::string& prog, const std::string& description,
                      const std::vector<HelpEntry>& entries) {
    std::size_t longest = 0;
    for (const HelpEntry& entry : entries) {
        longest = std::max(longest, entry.invocation.size() + kSectionIndent);
    }
    // For a longest invocation of 10 characters this gives column 14, descriptions 64 wide and 10
    // characters for the invocation itself. From 20 characters on, the column stays at 24.
    const std::size_t help_position = std::min(longest + 2, kMaxHelpPosition);
    const std::size_t help_width = std::max<std::size_t>(kTextWidth - help_position, 11);
    const std::size_t action_width = help_position - kSectionIndent - 2;

    const auto format_entry = [&](const HelpEntry& entry) {
        const std::string indent(kSectionIndent, ' ');
        const std::string& header = entry.invocation;
        const auto help_lines = wrap(entry.help, help_width);
        // An entry without help text, such as the mode, shows its invocation alone; this also
        // guards the access to the first help line below.
        if (help_lines.empty()) return indent + header + "\n";
        std::string out;
        if (header.size() <= action_width) {
            out = indent + header + std::string(action_width - header.size() + 2, ' ') +
                  help_lines[0] + "\n";
        } else {
            // An invocation too long for its column keeps a line to itself, and the description
            // starts below at the common column.
            out = indent + header + "\n" + std::string(help_position, ' ') + help_lines[0] + "\n";
        }
        for (std::size_t i = 1; i < help_lines.size(); ++i) {
            out += std::string(help_position, ' ') + help_lines[i] + "\n";
        }
        return out;
    };

    std::string positionals, options;
    for (const HelpEntry& entry : entries) {
        (entry.positional ? positionals : options) += format_entry(entry);
    }
    // The usage already ends its line, so this newline leaves a blank one after it.
    std::string help = usage_text(prog, entries) + "\n";
    if (!description.empty()) help += joined(wrap(description, kTextWidth), "\n") + "\n\n";
    if (!positionals.empty()) help += "positional arguments:\n" + positionals;
    if (!positionals.empty() && !options.empty()) help += "\n";
    if (!options.empty()) help += "options:\n" + options;
    return help;
}

}  // namespace quorb
