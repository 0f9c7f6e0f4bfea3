#pragma once
// The history listing's sort, apart from reading the container.
#include "support/json_text.hpp"

namespace quorb {

// The history array sorted by each record's "timestamp" as an instant, stable for equal
// instants; every timestamp is read before any is compared. Throws quorb::Error when the
// value is not an array of objects with parsable "timestamp" texts.
Json sort_history_by_time(Json history);

}  // namespace quorb
