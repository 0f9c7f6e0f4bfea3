#pragma once
// What the history viewer shows for one container: its metadata record and its
// history records sorted by time. No Qt here, so the whole load can be tested alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/container_health.hpp"
#include "sealing/history/history_receipts.hpp"
#include "sealing/history/timestamp.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"
#include "viewer/history_rows.hpp"

namespace quorb {

// Sort key of one record's "timestamp" value: its instant, or the earliest instant
// when the value is not a text or does not parse.
Timestamp parse_timestamp(const Json& value);

// Stable sort by `parse_timestamp` of each record's "timestamp" ("" when missing).
Json sort_records_by_time(Json records);

// {"png_metadata": record, "blockchain": records} as indented JSON, non-ASCII as itself.
// Throws Error when it nests more than 1000 levels deep.
std::string history_display_text(const Json& record, Json sorted_records);

// The outcome of one load: the text to display, or the dialog to show instead.
struct HistoryLoad {
    std::optional<std::string> display_text;
    std::vector<HistoryRow> rows;  // for the table, with the chain's verdict
    ChainVerdict verdict;
    // How much of the container's error-correction margin its damage used; also after a
    // load that failed on damage, to say where it lies.
    std::optional<ContainerHealth> health;
    bool record_missing = false;  // the record was recovered from the pixels
    std::string error_title;
    std::string error_message;
    HistoryFacts facts;       // what a receipt is checked against
    ReceiptFinding receipts;  // what this PC's receipts say of the history
};

// Reads the container named by `path_text` (trimmed first) and builds its display;
// with `receipts_folder`, checks the history against the receipts kept there (without
// adding any). Throws Cancelled when `progress` asks it to stop.
HistoryLoad load_history_display(std::string_view path_text, const Progress& progress = {},
                                 const std::filesystem::path& receipts_folder = {});

}  // namespace quorb
