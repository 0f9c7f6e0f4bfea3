#pragma once
// The receipts this PC keeps, one small text file in the state folder: a line per
// (history, records, newest hash) seen, with the last time it was seen. Its absence or
// damage is never an error: a missing file is an empty store, a damaged line is left
// out, and a store that cannot be written stays as it was.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sealing/history/history_receipts.hpp"

namespace quorb {

inline constexpr const char* RECEIPT_STORE_FILE_NAME = "receipts.txt";
// Hex digits of the identity and of the newest hash kept per receipt.
inline constexpr std::size_t STORED_HASH_DIGITS = 24;
// Receipts kept per history (its longest ones) and in all: far more histories than a
// user handles in years; past the limit, the histories seen longest ago go first.
inline constexpr std::size_t MAX_RECEIPTS_PER_HISTORY = 4;
inline constexpr std::size_t MAX_RECEIPTS = 20000;

// Every receipt in the store of `folder` (all when `identity` is empty, else only those
// of that history).
std::vector<Receipt> load_receipts(const std::filesystem::path& folder,
                                   const std::string& identity = {});

// What the store says of a history read now.
ReceiptFinding check_with_store(const std::filesystem::path& folder, const HistoryFacts& facts);

// Checks `read` (the history as an operation found it) against the store and, unless it
// lacks or changed a seen record, remembers `kept` (the history as the operation leaves
// it) as seen at `now_utc_seconds`. Returns the finding on `read`. Never throws.
ReceiptFinding check_and_keep(const std::filesystem::path& folder, const HistoryFacts& read,
                              const HistoryFacts& kept, std::int64_t now_utc_seconds);

// The store's text for `receipts`, bounded and ordered as saved.
std::string receipt_store_text(std::vector<Receipt> receipts);

}  // namespace quorb
