/*
 * Checks how text is made fit for a terminal and which strings may be part of a file name. The
 * first escapes and keeps the rest readable, the second only says yes or no. Both turn on control
 * characters, direction marks and invalid UTF-8, and both let Japanese text through.
 */
#include "support/safe_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SafeText, PrintableTextEscapesWhatDrivesOrReordersATerminal) {
    // U+009B takes two bytes but prints as one \x9b, while bytes that are not UTF-8 print one by
    // one. The text with a NUL needs its length of 5, or it would end at "nul". The literal before
    // fdp is split because f and d would be read as further hex digits.
    const struct {
        std::string text, printed;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"日本語 ä", "日本語 ä"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f c1\xc2\x9b", "del\\x7f c1\\x9b"},
        {"\xe2\x80\xae"
         "fdp.exe",
         "\\u202efdp.exe"},  // U+202E
        {"\xe2\x80\x8e\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9", "\\u200e\\u200f\\u2066\\u2069"},
        {"bad\xff\xc0utf8", "bad\\xff\\xc0utf8"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(quorb::printable_text(c.text), c.printed) << c.printed;
}

TEST(SafeText, PlainNamePartsOnly) {
    // An empty part is accepted, and so is a leading dot; a dot or blank at the end is refused
    // below.
    for (const std::string plain : {"", "pdf", "tar.gz", "日本語", "a b", "x-y_z", ".hidden"}) {
        EXPECT_TRUE(quorb::is_plain_name_part(plain)) << plain;
    }
    for (const std::string& bad : std::vector<std::string>{"a/b",
                                                           "a\\b",
                                                           "c:",
                                                           "*",
                                                           "?",
                                                           "\"",
                                                           "<",
                                                           ">",
                                                           "|",
                                                           "pdf.",
                                                           "pdf ",
                                                           "\x1b[31m",
                                                           "a\nb",
                                                           std::string("a\0b", 3),
                                                           "\x7f",
                                                           "\xc2\x85",
                                                           "\xe2\x80\xae"
                                                           "fdp",
                                                           "\xe2\x80\x8f",
                                                           "\xe2\x81\xa7",
                                                           "\xff"}) {
        // The message escapes the name, so a failure does not send its control characters to the
        // terminal.
        EXPECT_FALSE(quorb::is_plain_name_part(bad)) << quorb::printable_text(bad);
    }
}
