/*
 * Checks the reading and writing of history timestamps. A Timestamp holds an instant in UTC
 * microseconds and, apart from it, the offset in minutes it was written with: comparison uses the
 * instant, formatting uses both. Parsing takes one of three syntaxes of differing strictness,
 * while formatting has a single output form, so most parse results are checked by formatting them
 * again.
 */
#include "sealing/history/timestamp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorb {
namespace {

// Microseconds in a second, 64 bits wide so that the products below do not overflow.
constexpr std::int64_t SECOND = 1'000'000;

// Parses and formats again, so one string comparison covers both the instant and the offset. A
// rejected text gives a marker that no formatted timestamp can equal.
std::string reformat(std::string_view text, TimestampSyntax syntax) {
    const auto ts = parse_timestamp(text, syntax);
    return ts ? format_timestamp(*ts) : "<rejected>";
}

// The offset is added to the UTC instant before the date is split off, so it can change the day:
// 09:15:42 at -09:30, that is -570 minutes, becomes 23:45:42 on the day before.
TEST(Timestamp, FormatsSixFractionDigitsAndColonOffset) {
    const auto ts = parse_timestamp("2025-01-31 09:15:42.123456+00:00", TimestampSyntax::Stored);
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->utc_micros, 1738314942 * SECOND + 123456);
    EXPECT_EQ(format_timestamp(*ts), "2025-01-31 09:15:42.123456+00:00");
    EXPECT_EQ(format_timestamp(Timestamp{1738314942 * SECOND, 0}),
              "2025-01-31 09:15:42.000000+00:00");
    // The text keeps the offset it was written with.
    EXPECT_EQ(format_timestamp(Timestamp{1738314942 * SECOND, -(9 * 60 + 30)}),
              "2025-01-30 23:45:42.000000-09:30");
    // One microsecond before 1970 needs division that rounds down: second -1 with fraction 999999.
    // Rounding toward zero would give second 0 and a negative fraction.
    EXPECT_EQ(format_timestamp(Timestamp{-1, 0}), "1969-12-31 23:59:59.999999+00:00");
}

// Both ends of the four-digit year range, 0001 and 9999, fit into 64-bit microseconds and keep
// their order. The earliest value can therefore stand below every timestamp that parses with a
// zero offset.
TEST(Timestamp, EarliestIsYearOneAndSortsFirst) {
    EXPECT_EQ(format_timestamp(earliest_timestamp()), "0001-01-01 00:00:00.000000+00:00");
    const auto first = parse_timestamp("0001-01-01 00:00:00.0+00:00", TimestampSyntax::Viewer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->utc_micros, earliest_timestamp().utc_micros);
    const auto late = parse_timestamp("9999-12-31 23:59:59.999999+00:00", TimestampSyntax::Stored);
    ASSERT_TRUE(late);
    EXPECT_LT(earliest_timestamp(), *late);
}

TEST(Timestamp, NowIsUtcAndFormatsToThirtyTwoCharacters) {
    const Timestamp now = now_utc();
    EXPECT_EQ(now.offset_minutes, 0);
    const std::string text = format_timestamp(now);
    // 10 characters of date, a space, 15 of time with its six fraction digits, and 6 of offset
    // make 32. The length holds even when the fraction is zero, because it is padded.
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(reformat(text, TimestampSyntax::Stored), text);
}

// Tokyo's 18:15:42.5 less 9 hours and the UTC text are both 09:15:42.5; New York's 04:15:42.6 plus
// 5 hours is 09:15:42.6, a tenth of a second later. Sorted as text, New York would come first and
// Tokyo last, so the order has to come from the instant.
TEST(Timestamp, InstantsCompareWithOffsetsApplied) {
    const auto tokyo = parse_timestamp("2025-01-31 18:15:42.5+09:00", TimestampSyntax::Listing);
    const auto utc = parse_timestamp("2025-01-31 09:15:42.500000+0000", TimestampSyntax::Listing);
    const auto new_york = parse_timestamp("2025-01-31 04:15:42.6-05:00", TimestampSyntax::Listing);
    ASSERT_TRUE(tokyo && utc && new_york);
    EXPECT_EQ(tokyo->utc_micros, utc->utc_micros);
    EXPECT_EQ(tokyo->offset_minutes, 540);
    EXPECT_LT(*utc, *new_york);
    EXPECT_FALSE(*new_york < *tokyo);
}

// One input with its expected result under each syntax, so that a row shows where the three
// differ.
struct ParseCase {
    const char* text;
    const char* stored;  // expected reformatted text, or "<rejected>"
    const char* listing;
    const char* viewer;
};

// Has to stay the same text as the marker reformat() returns, or the rejected rows would fail.
constexpr const char* NO = "<rejected>";

// clang-format off
const ParseCase PARSE_CASES[] = {
    {"2025-01-31 09:15:42.123456+00:00", "2025-01-31 09:15:42.123456+00:00", "2025-01-31 09:15:42.123456+00:00", "2025-01-31 09:15:42.123456+00:00"},
    {"2025-01-31 09:15:42.123456+0000",  "2025-01-31 09:15:42.123456+00:00", "2025-01-31 09:15:42.123456+00:00", "2025-01-31 09:15:42.123456+00:00"},
    {"2025-01-31 09:15:42.5+00:00",      "2025-01-31 09:15:42.500000+00:00", "2025-01-31 09:15:42.500000+00:00", "2025-01-31 09:15:42.500000+00:00"},
    {"2025-01-31 09:15:42.000001-0330",  "2025-01-31 09:15:42.000001-03:30", "2025-01-31 09:15:42.000001-03:30", "2025-01-31 09:15:42.000001-03:30"},
    {"2025-01-31 09:15:42.1-03:30",      "2025-01-31 09:15:42.100000-03:30", "2025-01-31 09:15:42.100000-03:30", "2025-01-31 09:15:42.100000-03:30"},
    {"2024-02-29 00:00:00.0+00:00",      "2024-02-29 00:00:00.000000+00:00", "2024-02-29 00:00:00.000000+00:00", "2024-02-29 00:00:00.000000+00:00"},
    {"2000-02-29 23:59:59.9+23:59",      "2000-02-29 23:59:59.900000+23:59", "2000-02-29 23:59:59.900000+23:59", "2000-02-29 23:59:59.900000+23:59"},
    // Only the viewer is lenient about field widths, white space and "Z".
    {"2025-1-5 9:5:2.5+00:00",           NO, NO, "2025-01-05 09:05:02.500000+00:00"},
    {"2025-01-31\t \xe3\x80\x80" "09:15:42.1+00:00", NO, NO, "2025-01-31 09:15:42.100000+00:00"},
    {"2025-01-31 09:15:42.1Z",           NO, NO, "2025-01-31 09:15:42.100000+00:00"},
    // The colon is dropped by position, so a stray character after the offset is removed with it.
    {"2025-01-31 09:15:42.1+05:000",     "2025-01-31 09:15:42.100000+05:00", NO, "2025-01-31 09:15:42.100000+05:00"},
    // Rejected everywhere.
    {"2025-01-31 09:15:42+00:00",        NO, NO, NO},  // no fraction
    {"2025-01-31 09:15:42.+00:00",       NO, NO, NO},
    {"2025-01-31 09:15:42.1234567+00:00", NO, NO, NO},
    {"2025-01-31 09:15:42.123456",       NO, NO, NO},  // no offset
    {"2025-01-31 09:15:42.1+00:00 ",     NO, NO, NO},  // trailing text
    {"2025-01-31 09:15:42.1+0:00",       NO, NO, NO},
    {"2025-01-31 09:15:42.1+24:00",      NO, NO, NO},
    {"2025-01-31 09:15:42.1+00:60",      NO, NO, NO},
    {"2025-01-31 09:15:42.1+00:00:00",   NO, NO, NO},  // offset with seconds
    {"2023-02-29 09:15:42.1+00:00",      NO, NO, NO},
    {"1900-02-29 09:15:42.1+00:00",      NO, NO, NO},
    {"2025-04-31 09:15:42.1+00:00",      NO, NO, NO},
    {"2025-13-01 09:15:42.1+00:00",      NO, NO, NO},
    {"2025-00-01 09:15:42.1+00:00",      NO, NO, NO},
    {"0000-01-01 09:15:42.1+00:00",      NO, NO, NO},
    {"2025-01-31 24:00:00.0+00:00",      NO, NO, NO},
    {"2025-01-31 09:60:00.0+00:00",      NO, NO, NO},
    {"2025-01-31 09:15:60.0+00:00",      NO, NO, NO},
    {"2025-01-31T09:15:42.1+00:00",      NO, NO, NO},
    {"",                                 NO, NO, NO},
};
// clang-format on

TEST(Timestamp, ParsesEachSyntax) {
    for (const ParseCase& c : PARSE_CASES) {
        // Names the input in a failure message; the checks do not stop the loop, so one run
        // reports all the rows that fail.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reformat(c.text, TimestampSyntax::Stored), c.stored);
        EXPECT_EQ(reformat(c.text, TimestampSyntax::Listing), c.listing);
        EXPECT_EQ(reformat(c.text, TimestampSyntax::Viewer), c.viewer);
    }
}

}  // namespace
}  // namespace quorb
