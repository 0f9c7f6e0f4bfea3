#pragma once
// Receipts: what this PC (or another) saw of a container's history — which history,
// how many records, the newest record's hash and when — so that a history later found
// shorter, rewritten or put back to an earlier copy is told as such. The chain itself
// has no key: whoever holds the file can rewrite it whole, and only what was seen
// outside the file can tell. Receipts hold hashes, counts and times, never names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_text.hpp"

namespace quorb {

class Blockchain;

// What a check needs of one history.
struct HistoryFacts {
    // Stable across renames, copies and appends: the SHA-256 of the first record's
    // time and file hash, which a rewrite of that record's user or memo keeps.
    // Empty for an empty history.
    std::string identity;
    std::vector<std::string> hashes;  // each record's stored hash, in chain order
};

HistoryFacts history_facts(const Blockchain& chain);
// From the stored JSON array, read without building records; an element that is no
// object, or has no text "hash", counts as a record with an empty hash.
HistoryFacts history_facts_from_json(const Json& records);

struct Receipt {
    std::string identity;  // lower-case hex, possibly shortened
    std::uint64_t records = 0;
    std::string newest;  // the hash of record number `records`, lower-case hex, possibly shortened
    std::int64_t seen_utc_seconds = 0;
};

// The receipt of a history as it is now; records = 0 for an empty one.
Receipt receipt_of(const HistoryFacts& facts, std::int64_t seen_utc_seconds,
                   std::size_t hex_digits);

// Whether `shortened` (at least a few digits) is the start of `full`.
bool hash_matches(std::string_view shortened, std::string_view full);

struct ReceiptFinding {
    enum class Kind {
        unknown,        // no receipt for this history
        consistent,     // the history holds every seen record at its place
        missing,        // the history ends before a seen record
        rewritten,      // a seen record's place holds another record
        other_history,  // a pasted receipt names another history
    };
    Kind kind = Kind::unknown;
    Receipt against;  // the receipt the history fails, or the longest one it holds
    std::uint64_t records_now = 0;
    // With `missing`: a receipt that the history equals as it is now (an earlier copy).
    std::optional<Receipt> earlier_copy;
};

bool is_warning(const ReceiptFinding& finding);

// Checks the history against every receipt that names it.
ReceiptFinding check_history(const HistoryFacts& facts, const std::vector<Receipt>& receipts);

// Whose receipt the words speak of.
enum class ReceiptSource { this_pc, pasted };

// One sentence for a finding; empty for `unknown`. Times are the desktop's local time.
std::string finding_words(const ReceiptFinding& finding, ReceiptSource source);

// "2027-01-04 14:02" in the desktop's time zone.
std::string seen_time_text(std::int64_t utc_seconds);

// The text form people pass on: "QUORB-R1 id=… records=… newest=… seen=…Z".
inline constexpr std::string_view RECEIPT_TEXT_PREFIX = "QUORB-R1";
std::string receipt_text(const Receipt& receipt);
// Throws quorb::Error with a message for the user when the text is not a receipt.
Receipt parse_receipt_text(std::string_view text);

}  // namespace quorb
