#pragma once
// The three ways this system writes JSON text.
#include <nlohmann/json.hpp>
#include <string>

namespace quorb {

using Json = nlohmann::ordered_json;

// Stored history: two-space indentation, pure ASCII (\uXXXX escapes, surrogate pairs).
std::string to_stored_json(const Json& value);

// Shown to users: two-space indentation, non-ASCII characters written as themselves.
std::string to_display_json(const Json& value);

// The container's metadata record: one line, ", " and ": " separators, non-ASCII as itself.
std::string to_record_line(const Json& value);

inline constexpr int MAX_JSON_DEPTH = 512;

// Parses JSON text keeping member order; throws quorb::Error with the reader's message,
// also for values nested deeper than MAX_JSON_DEPTH.
Json parse_json(std::string_view text);

}  // namespace quorb
