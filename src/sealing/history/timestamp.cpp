/*
 * Turns timestamp texts into an instant plus the offset they were written with, and back. Parsing
 * first tidies the offset text for two of the three syntaxes, then a cursor walks the text
 * strictly from left to right, and only a text matched to its very end has its ranges checked and
 * is converted. Formatting goes the other way, from the instant to the local clock of the offset.
 * All arithmetic is in whole microseconds around 1970, so earlier dates are negative.
 */
#include "sealing/history/timestamp.hpp"

#include <chrono>
#include <cstdio>

#include "support/utf8.hpp"

namespace quorb {
namespace {

using namespace std::chrono;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Division that rounds down even for negative values, where plain division rounds toward zero. One
// microsecond before 1970 gives day -1, not day 0, so the remainder left for the time of day is
// never negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Reads the fields of a timestamp text from left to right.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }

    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Between min_digits and max_digits ASCII digits, as many as there are.
    bool number(int min_digits, int max_digits, int& value, int* count = nullptr) {
        // On failure the digits taken stay consumed and value holds what was read, so a caller
        // gives up on the text rather than trying another form from here. The callers ask for six
        // digits at most, which keeps value well inside an int.
        int n = 0;
        value = 0;
        while (n < max_digits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (count) *count = n;
        return n >= min_digits;
    }

    // One or more white-space characters in the Unicode sense.
    bool white_space() {
        std::size_t consumed = 0;
        while (pos_ < text_.size()) {
            // The position moves only past a code point accepted as white space; a malformed or
            // other character stays unread for the next field.
            std::size_t next = pos_;
            const auto cp = next_code_point(text_, next);
            if (!cp || !is_unicode_space(*cp)) break;
            pos_ = next;
            ++consumed;
        }
        return consumed > 0;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Offset "+HH:MM" -> "+HHMM": when the text holds a "+" and its last six characters
// hold a ":", the third character from the end is removed. Characters, not bytes.
std::string normalise_offset(std::string_view text) {
    std::string result(text);
    // A text with no plus sign, such as one with a negative offset, keeps its colon, which
    // read_offset() accepts as well.
    if (text.find('+') == std::string_view::npos) return result;
    // Byte offsets where the last six code points begin (fewer when the text is short).
    std::size_t starts[6];
    int found = 0;
    std::size_t pos = text.size();
    while (pos > 0 && found < 6) {
        --pos;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the others begin one. The
        // scan runs backwards: starts[0] is the last character and starts[found - 1] the earliest
        // one found.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) starts[found++] = pos;
    }
    if (found == 0 || text.substr(starts[found - 1]).find(':') == std::string_view::npos) {
        return result;
    }
    if (found < 3) return result;
    // In "+09:00" the third character from the end is the colon, and erasing up to the start of
    // the second last gives "+0900". The whole character goes, however many bytes it has.
    const std::size_t third_start = starts[2];
    const std::size_t third_end = starts[1];
    result.erase(third_start, third_end - third_start);
    return result;
}

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int micros = 0;
    int offset_minutes = 0;
};

bool read_fraction(Cursor& in, int& micros) {
    int digits = 0;
    if (!in.number(1, 6, micros, &digits)) return false;
    // Scales to microseconds by the digits read, leading zeros included: ".5" becomes 500000 and
    // ".05" becomes 50000. A seventh digit stays unread, and the offset's sign is then not found.
    for (; digits < 6; ++digits) micros *= 10;
    return true;
}

bool read_offset(Cursor& in, bool allow_z, int& offset_minutes) {
    if (allow_z && in.literal('Z')) {
        offset_minutes = 0;
        return true;
    }
    int sign = 0;
    if (in.literal('+')) {
        sign = 1;
    } else if (in.literal('-')) {
        sign = -1;
    } else {
        return false;
    }
    int hours = 0, minutes = 0;
    if (!in.number(2, 2, hours)) return false;
    in.literal(':');
    if (!in.number(2, 2, minutes)) return false;
    if (hours > 23 || minutes > 59) return false;
    // The sign applies to hours and minutes together: -05:30 gives -330.
    offset_minutes = sign * (hours * 60 + minutes);
    return true;
}

// Fixed width: YYYY-MM-DD HH:MM:SS.f{1,6}±HH[:]MM
bool read_fixed(std::string_view text, Fields& f) {
    Cursor in(text);
    return in.number(4, 4, f.year) && in.literal('-') && in.number(2, 2, f.month) &&
           in.literal('-') && in.number(2, 2, f.day) && in.literal(' ') &&
           in.number(2, 2, f.hour) && in.literal(':') && in.number(2, 2, f.minute) &&
           in.literal(':') && in.number(2, 2, f.second) && in.literal('.') &&
           read_fraction(in, f.micros) && read_offset(in, false, f.offset_minutes) && in.at_end();
}

// Lenient: one- or two-digit fields, any white space between date and time, "Z".
bool read_lenient(std::string_view text, Fields& f) {
    Cursor in(text);
    return in.number(4, 4, f.year) && in.literal('-') && in.number(1, 2, f.month) &&
           in.literal('-') && in.number(1, 2, f.day) && in.white_space() &&
           in.number(1, 2, f.hour) && in.literal(':') && in.number(1, 2, f.minute) &&
           in.literal(':') && in.number(1, 2, f.second) && in.literal('.') &&
           read_fraction(in, f.micros) && read_offset(in, true, f.offset_minutes) && in.at_end();
}

// Checks the ranges the digit counts leave open; a leap second, written as 60, is refused. Month
// and day are left to date.ok(), which knows month lengths and leap years.
std::optional<Timestamp> to_timestamp(const Fields& f) {
    if (f.year < 1 || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)},
                              day{static_cast<unsigned>(f.day)}};
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    const std::int64_t local = days * kMicrosPerDay +
                               ((f.hour * 60 + f.minute) * 60 + f.second) * kMicrosPerSecond +
                               f.micros;
    // The fields are local time, so the offset is subtracted to reach UTC: 1970-01-01 09:00 at
    // +09:00 is 540 minutes minus 540, instant 0.
    return Timestamp{local - f.offset_minutes * kMicrosPerMinute, f.offset_minutes};
}

}  // namespace

Timestamp now_utc() {
    const auto now = time_point_cast<microseconds>(system_clock::now());
    return Timestamp{now.time_since_epoch().count(), 0};
}

std::string format_timestamp(const Timestamp& ts) {
    // Reverses the subtraction in to_timestamp(), so the text shows the local time the offset
    // implies.
    const std::int64_t local = ts.utc_micros + ts.offset_minutes * kMicrosPerMinute;
    const std::int64_t days = floor_div(local, kMicrosPerDay);
    std::int64_t rest = local - days * kMicrosPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    const int micros = static_cast<int>(rest % kMicrosPerSecond);
    rest /= kMicrosPerSecond;
    const int second = static_cast<int>(rest % 60);
    const int minute = static_cast<int>(rest / 60 % 60);
    const int hour = static_cast<int>(rest / 3600);
    // The sign is printed apart from the digits; dividing -330 directly would give -5 and -30,
    // each with its own minus.
    const int offset = ts.offset_minutes < 0 ? -ts.offset_minutes : ts.offset_minutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%06d%c%02d:%02d",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), hour, minute, second, micros,
                  ts.offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buf;
}

std::optional<Timestamp> parse_timestamp(std::string_view text, TimestampSyntax syntax) {
    Fields fields;
    bool matched = false;
    switch (syntax) {
        case TimestampSyntax::Stored:
            // The normalised string is a temporary that lives until this statement ends, which is
            // enough because Fields keeps only numbers and no view into it.
            matched = read_fixed(normalise_offset(text), fields);
            break;
        case TimestampSyntax::Listing:
            matched = read_fixed(text, fields);
            break;
        case TimestampSyntax::Viewer:
            matched = read_lenient(normalise_offset(text), fields);
            break;
    }
    if (!matched) return std::nullopt;
    return to_timestamp(fields);
}

Timestamp earliest_timestamp() {
    const sys_days first{year_month_day{year{1}, January, day{1}}};
    return Timestamp{first.time_since_epoch().count() * kMicrosPerDay, 0};
}

}  // namespace quorb
