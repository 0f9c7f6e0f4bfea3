#pragma once
// A batch before it runs: one item per chosen file, with what it will write, the
// files that are skipped and why, and the clashes the user settles before any work.
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/window/window_operations.hpp"
#include "sealing/operations/settings.hpp"
#include "support/progress.hpp"

namespace quorb {

class TaskProgress;

enum class BatchAction { seal, unseal };

enum class ItemState { waiting, running, done, skipped, failed, cancelled };

struct BatchItem {
    std::filesystem::path input;
    std::filesystem::path output;  // what the item writes; empty when it cannot be told
    ItemState state = ItemState::waiting;
    QString note;            // why it was skipped or failed, or what it wrote
    QString clash;           // not empty: the output exists, and the user decides first
    bool overwrite = false;  // the user let this item replace its output
    bool original_deleted = false;
    std::shared_ptr<TaskProgress> progress;  // while it runs
};

// Looks at every file and at what lies where its output goes; reads only the records
// of the containers it meets, never a history. Reading a large container's record walks
// its chunk headers, which a cold disk makes slow: the window plans on a worker. A stop
// ends the planning early, with the items planned so far.
std::vector<BatchItem> plan_batch(BatchAction action,
                                  const std::vector<std::filesystem::path>& files,
                                  const WindowOperations& operations, const Settings& config,
                                  const Cancellation& stop = {});

}  // namespace quorb
