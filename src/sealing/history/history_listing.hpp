#pragma once
// The history listing's sort, apart from reading the container.
#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb {

// The history array sorted by each record's "timestamp" as an instant, stable for equal
// instants; every timestamp is read before any is compared. Throws quorb::Error when the
// value is not an array of objects with parsable "timestamp" texts.
Json sort_history_by_time(Json history);

// The listing's reading of a chain section: invalid UTF-8 dropped, white space trimmed,
// parsed as JSON and sorted by sort_history_by_time.
Json sorted_history_from_chain_section(ByteView chain_section);

}  // namespace quorb
