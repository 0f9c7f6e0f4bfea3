#pragma once
// The history as the viewer's table shows it: one row per record in time order, and a
// verdict on the whole chain from the history's own chain check, naming the record where
// the chain breaks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_text.hpp"

namespace quorb {

struct HistoryRow {
    std::size_t stored_index = 0;            // position in the chain, from 0
    std::optional<std::int64_t> utc_micros;  // nullopt: the timestamp does not parse
    std::string timestamp_text;              // as stored
    std::string user;
    std::string operation;
    std::string memo;
    std::string hash;
};

struct ChainVerdict {
    enum class State { intact, broken, unreadable };
    State state = State::intact;
    // With `broken`: the first record, in chain order, whose link or hash is wrong.
    std::size_t broken_index = 0;
};

// Rows in ascending time order (the display's stable sort).
std::vector<HistoryRow> history_rows(const Json& stored_records);

// The strict check of the chain section's text.
ChainVerdict check_chain(std::string_view chain_text);

}  // namespace quorb
