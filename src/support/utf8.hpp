#pragma once
// UTF-8 helpers: validation, the two decoding modes of the readers, Latin-1, trimming.
#include <optional>
#include <string>
#include <string_view>

#include "bytes.hpp"

namespace quorb {

// Decodes one code point starting at text[pos]; returns nullopt on an invalid
// sequence (overlong forms, surrogates and values above U+10FFFF included).
// On success pos is moved past the sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Strict decoding: throws quorb::Error naming the offset of the first invalid sequence.
std::string decode_utf8_strict(ByteView bytes);

// Lenient decoding: every invalid byte sequence is dropped.
std::string decode_utf8_dropping_invalid(ByteView bytes);

void append_utf8(std::string& out, char32_t code_point);

// ISO-8859-1 bytes of a UTF-8 text; nullopt when a character lies above U+00FF.
std::optional<std::string> to_latin1(std::string_view utf8);

// Removes leading and trailing white space in the Unicode sense (U+00A0, U+3000, ...).
std::string trim_unicode(std::string_view utf8);

bool is_unicode_space(char32_t c);

}  // namespace quorb
