// The history listing's reading and sorting on an arbitrary chain section, then the
// display of the result; every shown timestamp must read back as the same instant
// after it is formatted again.
#include <cstddef>
#include <cstdint>

#include "sealing/history/history_listing.hpp"
#include "sealing/history/timestamp.hpp"
#include "support/bytes.hpp"
#include "support/error.hpp"
#include "support/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    try {
        const Json sorted = sorted_history_from_chain_section(ByteView(data, size));
        (void)to_display_json(sorted);
        for (const Json& record : sorted) {
            const auto t = parse_timestamp(record["timestamp"].get_ref<const std::string&>(),
                                           TimestampSyntax::Listing);
            if (!t) __builtin_trap();  // the sort accepted it
            const auto again = parse_timestamp(format_timestamp(*t), TimestampSyntax::Listing);
            if (!again || again->utc_micros != t->utc_micros) __builtin_trap();
        }
    } catch (const Error&) {
    }
    return 0;
}
