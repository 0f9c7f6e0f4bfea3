#pragma once
// The three ways this system writes JSON text.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorb {

using Json = nlohmann::ordered_json;

// Stored history: two-space indentation, pure ASCII (\uXXXX escapes, surrogate pairs).
std::string to_stored_json(const Json& value);

// Shown to users: two-space indentation, non-ASCII characters written as themselves
// except DEL, the C1 controls and the bidirectional formatting characters (\u escapes).
std::string to_display_json(const Json& value);

// The container's metadata record: one line, ", " and ": " separators, non-ASCII as itself.
std::string to_record_line(const Json& value);

inline constexpr int MAX_JSON_DEPTH = 512;
// Members of one object: the reader keeps member order in a list searched on every
// insertion, so an object of a million members would take hours to read.
inline constexpr std::size_t MAX_JSON_MEMBERS = 10000;

struct JsonLimits {
    // Elements of the outermost array (members of an outermost object).
    std::size_t max_top_level_entries = static_cast<std::size_t>(-1);
    // Wording of what the entries are, for the error ("history records").
    const char* entries_name = "entries";
};

// Parses JSON text keeping member order; throws quorb::Error with the reader's message,
// also for values nested deeper than MAX_JSON_DEPTH, objects of more than
// MAX_JSON_MEMBERS members and more top-level entries than `limits` allow, each as
// soon as the reader reaches it.
Json parse_json(std::string_view text, const JsonLimits& limits = {});

}  // namespace quorb
