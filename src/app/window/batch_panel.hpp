#pragma once
// The queue of a batch under the action row: a line that counts the items, "すべて中止",
// and a table with a row per file (name, state, progress, outcome, its own stop).
#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace quorb {

class BatchModel;

class BatchPanel : public QFrame {
  public:
    struct Hooks {
        std::function<void(std::size_t row)> cancel;
        std::function<void()> cancel_all;
        std::function<void()> close;  // the batch has ended and the user puts the panel away
    };
    BatchPanel(BatchModel& model, Hooks hooks, QWidget* parent);

    // Redraws the counts and the running rows; the panel's timer calls it while the
    // batch runs.
    void refresh();
    // While running, the button stops every item; afterwards it closes the panel.
    void set_running(bool running);

    QTableView* table() const { return table_; }

  private:
    BatchModel& model_;
    Hooks hooks_;
    QLabel* counts_;
    QPushButton* button_;
    QTableView* table_;
    QTimer* timer_;
    bool running_ = false;
    bool following_ = true;  // the table keeps the running rows in sight until the user scrolls
};

// "30 件中 12 件が終了（実行中 4 件）".
QString batch_counts_text(const BatchModel& model);

}  // namespace quorb
