/*
 * Checks strict and lenient UTF-8 decoding, conversion to Latin-1 and trimming of Unicode spaces.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include "support/error.hpp"

TEST(Utf8, StrictAndLenientDecoding) {
    const std::string bad = "[\xff\"\xe5\xae\x8c\"\xed\xa0\x80]";  // 0xFF and an encoded surrogate
    EXPECT_THROW(quorb::decode_utf8_strict(quorb::as_bytes(bad)), quorb::Error);
    // Only the stray byte and the three surrogate bytes go; the quoted character between them
    // stays whole.
    EXPECT_EQ(quorb::decode_utf8_dropping_invalid(quorb::as_bytes(bad)), "[\"\xe5\xae\x8c\"]");
    EXPECT_FALSE(quorb::is_valid_utf8("\xc0\xaf"));  // overlong
    EXPECT_TRUE(quorb::is_valid_utf8("\xf0\x9f\x94\x91"));
}

TEST(Utf8, Latin1) {
    EXPECT_EQ(quorb::to_latin1("\xc3\xa9"), std::string("\xe9"));
    // U+5B8C is above U+00FF, the last Latin-1 code.
    EXPECT_EQ(quorb::to_latin1("\xe5\xae\x8c"), std::nullopt);
}

TEST(Utf8, TrimUnicodeSpaces) {
    EXPECT_EQ(quorb::trim_unicode("\xe3\x80\x80 \xc2\xa0\tpath/a b\n\xe3\x80\x80"), "path/a b");
    EXPECT_EQ(quorb::trim_unicode("\xe3\x80\x80"), "");
    EXPECT_EQ(quorb::trim_unicode("\xe5\xae\x8c"), "\xe5\xae\x8c");
}
