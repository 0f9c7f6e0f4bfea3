#pragma once
// What the main window says around a seal or an unseal, besides its log: the question
// before a seal replaces sealed content, and the lines its outcome box adds for what
// the operation told (a deleted original, a broken history, a repaired container).
#include <QString>
#include <vector>

#include "app/window/container_preview.hpp"
#include "sealing/operations/operation_notice.hpp"

namespace quorb {

// The question asked before sealing over `container`, which holds `summary`.
QString reseal_question_title();
QString reseal_question_text(const QString& container, const ContainerSummary& summary);

// The outcome box of a task that ended with `notices`.
struct OutcomeBox {
    bool warning = false;  // a warning box rather than the completion box
    QString title;
    QString text;
};
OutcomeBox outcome_box(const std::vector<OperationNotice>& notices);

}  // namespace quorb
