#pragma once
// What the window's error box says about a failed task: the operation's own message,
// led by a sentence in the window's language where that message is not in it.
#include <QString>

#include "app/progress_figures.hpp"
#include "support/error.hpp"

namespace quorb {

QString failure_dialog_text(ErrorKind kind, OperationKind operation, const QString& message);

}  // namespace quorb
