// The history listing's reading and sorting on an arbitrary chain section: the bytes
// are decoded dropping invalid sequences, trimmed, parsed, every record's timestamp
// read with the listing's syntax, and the records sorted by time and shown.
//
// The listing does this inside tallyglass(), which only takes a container path; the
// steps below call the same functions in the same order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "sealing/timestamp.hpp"
#include "support/bytes.hpp"
#include "support/error.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    try {
        Json history = parse_json(trim_unicode(decode_utf8_dropping_invalid(ByteView(data, size))));
        if (!history.is_array()) return 0;
        std::vector<Timestamp> times;
        for (const Json& element : history) {
            if (!element.is_object() || !element.contains("timestamp")) return 0;
            const Json& value = element["timestamp"];
            if (!value.is_string()) return 0;
            const auto time =
                parse_timestamp(value.get_ref<const std::string&>(), TimestampSyntax::Listing);
            if (!time) return 0;
            times.push_back(*time);
        }
        std::vector<std::size_t> order(times.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
        Json sorted = Json::array();
        for (const std::size_t i : order) sorted.push_back(std::move(history[i]));
        (void)to_display_json(sorted);
        // A shown time that is formatted again must read back as the same instant.
        for (const Timestamp& t : times) {
            const auto again = parse_timestamp(format_timestamp(t), TimestampSyntax::Listing);
            if (!again || again->utc_micros != t.utc_micros) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
