/*
 * Parses INI text into sections of key and value pairs and answers lookups from them. The parser
 * walks the lines once, keeping the open section and a pointer to the value last stored, so that a
 * deeper indented line can be joined to that value. The first broken rule throws and no document
 * comes back. Keys are lowered both when stored and when looked up, and the two sides must keep
 * doing the same.
 */
#include "app/ini_reader.hpp"

#include <set>
#include <utility>
#include <vector>

#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Lines end at LF, CR LF or a lone CR, as in text read with universal line ends.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // Steps over the LF of a CR LF pair; otherwise each such line would be followed by a
            // blank one, which would shift the line numbers in errors and add line feeds to
            // continued values.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // A last line without a line end still counts, while "a\n" gives one line and not an empty
    // second one.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Column of the first character that is not white space; npos for a blank line.
std::size_t indent_of(std::string_view line) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        // The result is an offset in bytes: a tab counts as one, and a space character of several
        // bytes counts as that many.
        const std::size_t start = pos;
        const auto cp = next_code_point(line, pos);
        if (!cp || !is_unicode_space(*cp)) return start;
    }
    return std::string_view::npos;
}

std::string line_error(std::size_t number, std::string_view what, std::string_view line) {
    return "line " + std::to_string(number) + ": " + std::string(what) + ": '" + std::string(line) +
           "'";
}

}  // namespace

std::optional<bool> parse_ini_boolean(std::string_view value) {
    const std::string word = ascii_lower(value);
    if (word == "1" || word == "yes" || word == "true" || word == "on") return true;
    if (word == "0" || word == "no" || word == "false" || word == "off") return false;
    return std::nullopt;
}

IniDocument IniDocument::parse(std::string_view text) {
    if (!is_valid_utf8(text)) throw Error("the file is not UTF-8 text");
    // Not skipped: such a first line is no section header, so say plainly why.
    if (text.starts_with("\xEF\xBB\xBF")) throw Error("the file starts with a byte-order mark");
    IniDocument doc;
    IniSection* section = nullptr;
    std::string section_name;
    std::set<std::string> seen_sections;
    std::set<std::pair<std::string, std::string>> seen_keys;
    // Points into a map node, which stays in place while other keys and sections are added.
    std::string* value = nullptr;  // the value that indented lines continue
    std::size_t indent_level = std::string_view::npos;
    std::size_t blank_lines = 0;  // blank lines inside a value count only when it goes on

    const auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view raw = lines[i];
        const std::size_t number = i + 1;
        const std::string stripped = trim_unicode(raw);
        if (!stripped.empty() && (stripped[0] == '#' || stripped[0] == ';')) {
            continue;  // a comment line; it neither ends nor extends a value
        }
        if (stripped.empty()) {
            if (value) ++blank_lines;
            continue;
        }
        const std::size_t indent = indent_of(raw);
        // Measured against the line that holds the key, as continuation lines leave indent_level
        // alone. "a = 1", a blank line and "  2" give "1\n\n2": one blank line held back plus one
        // line feed. An indented "[x]" or "k = v" after a key is therefore joined to its value
        // too.
        if (value && indent > indent_level) {
            value->append(blank_lines + 1, '\n');
            value->append(stripped);
            blank_lines = 0;
            continue;
        }
        indent_level = indent;
        blank_lines = 0;
        value = nullptr;

        if (stripped[0] == '[') {
            const std::size_t close = stripped.rfind(']');
            // The last bracket closes the name, so "[a]b]" names the section "a]b", and text after
            // it is ignored. "[]" has its bracket at 1, is no header and goes on to the key checks
            // below.
            if (close != std::string::npos && close >= 2) {
                section_name = stripped.substr(1, close - 1);
                // [DEFAULT] may be opened again; any other section only once.
                if (section_name != "DEFAULT" && !seen_sections.insert(section_name).second) {
                    throw Error(
                        line_error(number, "section [" + section_name + "] appears twice", raw));
                }
                section = section_name == "DEFAULT" ? &doc.defaults_ : &doc.sections_[section_name];
                continue;
            }
        }
        if (!section) throw Error(line_error(number, "no section header before this line", raw));

        // The first of the two signs splits the line: "url = a:b" has the key "url" and the value
        // "a:b". A sign at position 0 would leave the key empty.
        const std::size_t delimiter = stripped.find_first_of("=:");
        if (delimiter == std::string::npos || delimiter == 0) {
            throw Error(line_error(number, "not a 'key = value' line", raw));
        }
        const std::string key = ascii_lower(trim_unicode(stripped.substr(0, delimiter)));
        // The key is already lowered here, so "Key" and "key" clash. The section is part of the
        // entry, so one key may stand in both [DEFAULT] and another section.
        if (!seen_keys.insert({section_name, key}).second) {
            throw Error(line_error(
                number, "key '" + key + "' appears twice in section [" + section_name + "]", raw));
        }
        // "key =" stores an empty value, which indented lines can still extend.
        value = &(section->values[key] = trim_unicode(stripped.substr(delimiter + 1)));
    }
    return doc;
}

// [DEFAULT] is kept apart from the map, so asking for it here gives false even when the text has
// it.
bool IniDocument::has_section(const std::string& name) const {
    return sections_.contains(name);
}

std::optional<std::string> IniDocument::get(const std::string& section,
                                            const std::string& key) const {
    const std::string lower = ascii_lower(key);
    // An empty value found here still hides the default. An unknown section is no error: the
    // lookup goes on to the defaults.
    if (auto it = sections_.find(section); it != sections_.end()) {
        if (auto v = it->second.values.find(lower); v != it->second.values.end()) return v->second;
    }
    if (auto v = defaults_.values.find(lower); v != defaults_.values.end()) return v->second;
    return std::nullopt;
}

}  // namespace quorb
