#pragma once
// The viewer's receipt row: the shown history's receipt as a short text to pass on
// (in a mail to whoever receives the file), a field to paste a receipt received with
// a file, and one line saying what the receipts tell of the shown history.
#include <QString>
#include <cstdint>

#include "sealing/history/history_receipts.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quorb {

class ReceiptPanel {
  public:
    // Builds its widgets into `panel`, which it leaves hidden until a history is shown.
    explicit ReceiptPanel(QWidget* panel);
    ReceiptPanel(const ReceiptPanel&) = delete;
    ReceiptPanel& operator=(const ReceiptPanel&) = delete;

    // A history was loaded: `this_pc` is what this PC's receipts say of it; its receipt
    // is made as seen at `now_utc_seconds`.
    void show_history(const HistoryFacts& facts, const ReceiptFinding& this_pc,
                      std::int64_t now_utc_seconds);
    void clear();
    // Handler of "照合": checks the shown history against the pasted receipt.
    void check_pasted();
    void copy_receipt() const;

    QString receipt_text() const;
    QString verdict() const;

  private:
    void say(const QString& words, bool warning);

    QWidget* panel_;
    QLineEdit* receipt_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLineEdit* pasted_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* verdict_ = nullptr;
    HistoryFacts facts_;
};

// The line for what this PC's receipts say of a history.
QString this_pc_receipt_line(const ReceiptFinding& finding);

}  // namespace quorb
