/*
 * Changes one boolean in the settings text while copying the other lines byte for byte. The text
 * is cut into views that keep their line ends, and a first pass copies them while replacing the
 * key's line. If no line matched, a second pass copies them again and inserts a new line after the
 * section's header. save_setting puts this between reading the file and replacing it, so an error
 * leaves the file as it was.
 */
#include "app/settings_update.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"

namespace quorb {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool same_key(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts are needed because tolower is undefined for negative char values, which bytes
        // outside ASCII can be.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The file's lines, each with its own line end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // "a\nb" gives "a\n" and "b", and an empty text gives no lines. Joining the views restores
        // the text exactly; they point into it, so it must outlive them.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string_view line_end_of(std::string_view line) {
    // The longer ending is tested first, since "\r\n" also ends with "\n".
    if (line.ends_with("\r\n")) return "\r\n";
    if (line.ends_with("\n")) return "\n";
    return "";
}

}  // namespace

std::string settings_text_with(std::string_view text, std::string_view key, bool value) {
    const std::string_view shown = value ? "true" : "false";
    const std::vector<std::string_view> lines = lines_of(text);
    std::string out;
    bool in_general = false, found_section = false, done = false;
    std::size_t header = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view content = trimmed(line);
        if (content.starts_with('[') && content.ends_with(']')) {
            // Section names must match exactly, whereas keys ignore case. Any other header ends
            // the section.
            in_general = content == "[general]";
            if (in_general && !found_section) {
                found_section = true;
                header = i;
            }
        } else if (in_general && !done && !content.starts_with('#') && !content.starts_with(';')) {
            const std::size_t separator = content.find_first_of("=:");
            if (separator != std::string_view::npos &&
                same_key(trimmed(content.substr(0, separator)), key)) {
                // `separator` counts from the trimmed start, so the position is looked up again in
                // the full line. For "  key : false\r\n" it is 4 in the trimmed text and 6 here,
                // and the result is "  key : true\r\n".
                const std::size_t at = line.find_first_of("=:");
                out.append(line.substr(0, at + 1)).append(" ").append(shown);
                out.append(line_end_of(line));
                done = true;
                continue;
            }
        }
        out.append(line);
    }
    if (!found_section) throw Error("it has no section [general]");
    if (done) return out;
    // After the header line: the new line takes the header's line end.
    std::string with_key;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        with_key.append(lines[i]);
        if (i == header) {
            std::string_view end = line_end_of(lines[i]);
            // Only the last line of a text can lack a line end, so the header needs one before
            // anything can follow it: "[general]" becomes "[general]\nkey = true\n".
            if (end.empty()) {
                end = "\n";
                with_key.append(end);
            }
            with_key.append(key).append(" = ").append(shown).append(end);
        }
    }
    return with_key;
}

void save_setting(const std::filesystem::path& file, std::string_view key, bool value) {
    std::string text;
    try {
        // The bytes read live until this statement ends, and the call returns a string of its own,
        // so `text` does not depend on them.
        text = settings_text_with(as_text(read_file(file)), key, value);
    } catch (const Error& e) {
        throw Error(file_failure_text("Cannot save the setting in", path_to_utf8(file), e.what()));
    }
    write_file_atomic(file, as_bytes(text));
}

}  // namespace quorb
