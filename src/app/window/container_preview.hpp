#pragma once
// The line under the main window's file field: for a .png, whether it is one of our
// containers and, if so, how many history records it holds and the last operation.
// Read without the password.
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "container/container_health.hpp"
#include "support/progress.hpp"

namespace quorb {

struct ContainerSummary {
    enum class Kind { missing, not_container, container, unreadable_history };
    Kind kind = Kind::missing;
    std::size_t records = 0;
    // Whether the records pass the chain check (a record changed or removed fails it).
    bool history_intact = false;
    // The last record in the chain's order: who did what, and when (UTC).
    std::string last_user;
    std::string last_operation;
    std::optional<std::int64_t> last_utc_micros;
    // How much of its error-correction margin damage used, when the history was read or
    // the reading failed on damage.
    std::optional<ContainerHealth> health;
    bool record_missing = false;  // the record was recovered from the pixels
    // What this PC's receipts say against the history; empty when nothing.
    std::string receipt_warning;
};

// Reads the file's metadata record, then its history; `record_found` runs in between,
// since the history of a large container takes a while. Throws Cancelled when `stop`
// asks for it between buffers. With `receipts_folder`, the history is checked against
// the receipts kept there.
ContainerSummary summarize_container(const std::string& path, const Cancellation& stop,
                                     const std::function<void()>& record_found = {},
                                     const std::filesystem::path& receipts_folder = {});

// The line for a summary.
QString preview_text(const ContainerSummary& summary);

// What receipts are and what they cannot tell, for the window's tool tips.
QString receipt_help_text();

// Whether the line carries a warning about the history.
bool preview_warns(const QString& line);

// The line while the history is still being read.
QString preview_reading_text();

// Whether the file field's path gets a preview line at all.
bool wants_preview(const QString& path);

}  // namespace quorb
