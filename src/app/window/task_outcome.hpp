#pragma once
// How a window task that ran to its end came out. The command line ends the same
// cases with status 1, so the window must not call them a success either.
#include <QString>
#include <string>
#include <vector>

#include "sealing/operations/operation_notice.hpp"

namespace quorb {

enum class TaskOutcome {
    done,              // the operation did its job
    memo_refused,      // the seal was not started: the memo holds the password
    history_broken,    // the chain check found the history broken
    nothing_restored,  // the unseal was declined at the overwrite question
    content_kept,      // the seal was declined: the container keeps its sealed file
    // the unseal restored the file, but its container could not take the new record
    restored_unrecorded,
};

struct TaskResult {
    TaskOutcome outcome = TaskOutcome::done;
    // The file the task wrote (the container of a seal, the restored file of an
    // unseal); empty when it wrote none.
    std::string written;
    // What the operation said the outcome must mention, in the order it said it.
    std::vector<OperationNotice> notices;
};

// The one sentence a warning box says for an outcome other than `done`;
// `file_name` is the file the task was started on.
QString shortfall_text(TaskOutcome outcome, const QString& file_name);

// The title of that warning box.
QString shortfall_title();

}  // namespace quorb
