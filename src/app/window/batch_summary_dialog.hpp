#pragma once
// The box that ends a batch: its counts, the originals deleted, the list of files with
// their outcomes (selectable, with a button that copies it) and a button that opens
// the batch's folder.
class QWidget;

namespace quorb {

struct BatchSummary;

void show_batch_summary(const BatchSummary& summary, QWidget* parent);

}  // namespace quorb
