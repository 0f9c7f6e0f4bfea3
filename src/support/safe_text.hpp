#pragma once
// Texts that come from a file and go to a terminal or into a file name.
#include <string>
#include <string_view>

namespace quorb {

// Control characters (U+0000–U+001F, U+007F–U+009F) and the bidirectional formatting
// characters (U+200E, U+200F, U+202A–U+202E, U+2066–U+2069): either can change what a
// terminal or a file list shows.
bool is_control_or_bidi(char32_t c);

enum class LineFeeds { escaped, kept };

// `text` made safe to print in a message: every control or bidirectional formatting
// character is shown as an escape (\n, \t, \x1b, \u202e) and every invalid UTF-8 byte
// as \xNN; everything else, a backslash included, stays as it is. Windows keep the
// line feeds of their multi-line messages; a terminal line escapes them.
std::string printable_text(std::string_view text, LineFeeds line_feeds = LineFeeds::escaped);

// A plain part of a file name: valid UTF-8 without control or bidirectional formatting
// characters, without any of / \ : * ? " < > |, and not ending in a full stop or a blank
// (which Windows drops). The empty text is plain.
bool is_plain_name_part(std::string_view text);

}  // namespace quorb
