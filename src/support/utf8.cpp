/*
 * Validates, decodes, encodes and trims UTF-8. The reading functions walk the text with
 * next_code_point(), which advances pos on success and leaves it alone on failure, so each caller
 * decides what an invalid sequence means: an error, bytes to drop, or the place where trimming
 * stops. Two of the loops step over ASCII bytes themselves before calling it.
 */
#include "utf8.hpp"

#include "error.hpp"

namespace quorb {

// Requires pos < text.size(), as the lead byte is read before any length test. The lead byte gives
// the length and the top bits, and each continuation byte adds six more: E3 81 82 goes from 0x3 to
// 0xC1 to 0x3042.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot begin a sequence.
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80. The upper bound is
    // needed because four bytes have room for values up to 0x1FFFFF.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += length;
    return cp;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fast path over ASCII runs.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_code_point(text, pos)) return false;
    }
    return true;
}

std::string decode_utf8_strict(ByteView bytes) {
    const std::string_view text = as_text(bytes);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t at = pos;
        if (!next_code_point(text, pos)) {
            throw Error("invalid UTF-8 byte sequence at offset " + std::to_string(at));
        }
    }
    return std::string(text);
}

std::string decode_utf8_dropping_invalid(ByteView bytes) {
    const std::string_view text = as_text(bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (next_code_point(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            // Drop the lead byte and any continuation bytes that follow it.
            pos = start + 1;
            // For E3 81 41 this skips 81 and stops at 41, so the character after a broken sequence
            // is kept.
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
                ++pos;
        }
    }
    return out;
}

// Picks the shortest form, as next_code_point() rejects longer ones: 0xE9 becomes C3 A9. The
// caller must pass a valid code point, since surrogates and values above 0x10FFFF are not filtered
// here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::string> to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = next_code_point(utf8, pos);
        if (!cp || *cp > 0xFF) return std::nullopt;
        // Latin-1 byte values equal their code points, so C3 A9 becomes the single byte E9.
        out += static_cast<char>(*cp);
    }
    return out;
}

// Covers Unicode's White_Space property plus the separators 0x1C to 0x1F. The zero-width space
// U+200B is not in the set.
bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trim_unicode(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = utf8.size();
    // Leading.
    while (begin < end) {
        std::size_t pos = begin;
        const auto cp = next_code_point(utf8, pos);
        // An invalid sequence counts as content: trimming stops there and the bytes stay.
        if (!cp || !is_unicode_space(*cp)) break;
        begin = pos;
    }
    // Trailing: step back to the start of the last sequence each time.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        const auto cp = next_code_point(utf8.substr(0, end), pos);
        // The sequence must end exactly at end. With 41 20 80, start steps back to the 20, which
        // decodes as a space but leaves pos one short of end, so nothing is trimmed.
        if (!cp || pos != end || !is_unicode_space(*cp)) break;
        end = start;
    }
    return std::string(utf8.substr(begin, end - begin));
}

}  // namespace quorb
