/*
 * Applies the same byte and record limits when a history is read and when one is about to be
 * written.
 */
#include "sealing/history/history_bounds.hpp"

#include <string>

#include "support/error.hpp"

namespace quorb {

std::string oversized_history_message(std::uint64_t bytes) {
    return "the history holds " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(MAX_HISTORY_BYTES) + " a container may carry";
}

Json parse_history_json(std::string_view text) {
    // Checked before parsing, so an overlong text costs no parsing work.
    if (text.size() > MAX_HISTORY_BYTES) throw Error(oversized_history_message(text.size()));
    return parse_json(text, {MAX_HISTORY_RECORDS, "history records"});
}

void check_history_size(std::size_t records, std::string_view chain_json) {
    // Reaching a limit exactly is allowed: 100000 records pass and 100001 throw. Either limit
    // alone is enough to refuse.
    if (records > MAX_HISTORY_RECORDS || chain_json.size() > MAX_HISTORY_BYTES) {
        throw Error("The history would grow to " + std::to_string(records) + " records of " +
                    std::to_string(chain_json.size()) +
                    " bytes, more than a container may carry (" +
                    std::to_string(MAX_HISTORY_RECORDS) + " records, " +
                    std::to_string(MAX_HISTORY_BYTES) + " bytes)");
    }
}

}  // namespace quorb
