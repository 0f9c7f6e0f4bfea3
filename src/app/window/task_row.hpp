#pragma once
// One running task under the window's action row: the file, what is done to it, a bar
// with the percentage, the speed and time left, and the button that stops the task.
#include <QFrame>
#include <QString>
#include <functional>

#include "app/window/task_progress.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorb {

class TaskRow : public QFrame {
  public:
    // `action` is "暗号化", "復号" or "チェーン検証"; `on_stop` runs when "中止" is clicked.
    TaskRow(const QString& file_name, const QString& action, std::function<void()> on_stop,
            QWidget* parent);

    void show_state(const TaskProgress::Snapshot& state);

  private:
    QLabel* title_;
    QLabel* detail_;
    QProgressBar* bar_;
    QPushButton* stop_;
};

// The text beside the bar: "215.3 / 512.0 MB ・ 85.2 MB/s ・ 残り 0:04", or what the task
// waits for.
QString task_detail_text(const TaskProgress::Snapshot& state);

}  // namespace quorb
