#pragma once
// Timestamps of history records: a point in time with the UTC offset it was written with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

struct Timestamp {
    std::int64_t utc_micros = 0;  // microseconds since 1970-01-01T00:00:00Z (may be negative)
    int offset_minutes = 0;       // the offset the text carried, e.g. +09:00 -> 540

    // Orders by instant only.
    friend bool operator<(const Timestamp& a, const Timestamp& b) {
        return a.utc_micros < b.utc_micros;
    }
};

// The current time in UTC to the microsecond, offset +00:00.
Timestamp now_utc();

// "YYYY-MM-DD HH:MM:SS.ffffff+HH:MM" in the timestamp's own offset.
std::string format_timestamp(const Timestamp& ts);

enum class TimestampSyntax {
    Stored,   // history reader: fixed-width fields, 1-6 fraction digits, offset +HHMM or +HH:MM
    Listing,  // history listing: the same forms
    Viewer,   // viewer: also 1-2 digit fields, any white space, and "Z"
};

// nullopt when the text does not match or names no valid date and time.
std::optional<Timestamp> parse_timestamp(std::string_view text, TimestampSyntax syntax);

// The earliest representable instant (0001-01-01 00:00:00 UTC): the viewer's key for
// records whose timestamp does not parse.
Timestamp earliest_timestamp();

}  // namespace quorb
