#pragma once
// How large a history may grow. A tiny container can decompress to a history of a
// million short records; every reader refuses such a history while it reads it, and
// the writers never make one that the readers would refuse.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json_text.hpp"

namespace quorb {

// One record per seal or unseal: far more operations than any file goes through.
inline constexpr std::size_t MAX_HISTORY_RECORDS = 100000;
// About 150 bytes per record of that many, with long memos.
inline constexpr std::size_t MAX_HISTORY_BYTES = std::size_t{64} << 20;

// The error for a history text of `bytes` bytes, more than MAX_HISTORY_BYTES.
std::string oversized_history_message(std::uint64_t bytes);

// Parses a history's JSON text; throws quorb::Error for a text longer than
// MAX_HISTORY_BYTES, and while parsing, at the record after MAX_HISTORY_RECORDS.
Json parse_history_json(std::string_view text);

// Throws quorb::Error when a history written as `chain_json`, holding `records`
// records, would be refused by parse_history_json.
void check_history_size(std::size_t records, std::string_view chain_json);

}  // namespace quorb
