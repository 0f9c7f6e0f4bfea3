/*
 * Walks UTF-8 text one code point at a time, either escaping what could alter a display or
 * rejecting what a plain name part may not hold. Both walks share one character test and rely on
 * the decoder to advance the position.
 */
#include "support/safe_text.hpp"

#include <cstdio>

#include "support/utf8.hpp"

namespace quorb {
namespace {

void append_hex_escape(std::string& out, const char* format, unsigned value) {
    // Fits even eight hex digits: two prefix characters, the digits and the terminator make 11.
    char buf[12];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

}  // namespace

bool is_control_or_bidi(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string printable_text(std::string_view text, LineFeeds line_feeds) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = next_code_point(text, pos);
        if (!c) {
            append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(text[start]));
            // Skips just the one bad byte, so a valid character right after it is still decoded.
            pos = start + 1;
        } else if (*c == '\n') {
            out += line_feeds == LineFeeds::kept ? "\n" : "\\n";
        } else if (*c == '\r') {
            out += "\\r";
        } else if (*c == '\t') {
            out += "\\t";
        } else if (is_control_or_bidi(*c)) {
            append_hex_escape(out, *c < 0x100 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(*c));
        } else {
            out.append(text, start, pos - start);
        }
    }
    return out;
}

bool is_plain_name_part(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::optional<char32_t> c = next_code_point(text, pos);
        if (!c || is_control_or_bidi(*c)) return false;
        // The range check comes before the narrowing cast: U+012F would otherwise shrink to 0x2F
        // and be refused as a slash.
        if (*c < 0x80 &&
            std::string_view("/\\:*?\"<>|").find(static_cast<char>(*c)) != std::string_view::npos) {
            return false;
        }
    }
    // Tests for empty first, since back() needs at least one character.
    return text.empty() || (text.back() != '.' && text.back() != ' ');
}

}  // namespace quorb
