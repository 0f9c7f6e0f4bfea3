#pragma once
// What a batch came to, in the words of its summary: counts, one line per file, the
// originals deleted and the folder to open.
#include <QString>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "app/window/batch_plan.hpp"

namespace quorb {

struct BatchSummary {
    BatchAction action = BatchAction::seal;
    std::size_t done = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t cancelled = 0;
    std::size_t originals_deleted = 0;
    bool deletes_originals = false;  // the settings say a seal deletes its original
    QString headline;                // "12 件を暗号化、1 件をスキップ、1 件が失敗"
    QString deletion;                // the line about the originals; empty for an unseal
    QString list;                    // one line per file: name, state and reason; copyable
    QString folder;                  // the folder that holds all of the batch's files
};

// The deepest folder that holds every file of the batch.
std::filesystem::path common_folder(const std::vector<BatchItem>& items);

// How the rows and the summary name an item's file: its path below `base`, so that two
// files of one name in different sub-folders stay apart.
QString item_name(const BatchItem& item, const std::filesystem::path& base);

BatchSummary summarize_batch(BatchAction action, const std::vector<BatchItem>& items,
                             bool deletes_originals);

}  // namespace quorb
