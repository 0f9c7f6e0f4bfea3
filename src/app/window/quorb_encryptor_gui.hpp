#pragma once
// The main window: a file, a password, a user name and a memo, four actions and a log.
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/progress_figures.hpp"
#include "app/window/task_outcome.hpp"
#include "app/window/window_dialogs.hpp"
#include "app/window/window_operations.hpp"
#include "app/window/window_state.hpp"
#include "sealing/operation_context.hpp"
#include "sealing/settings.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QWidget;

namespace quorb {

class UiPoster;
class CloseGuard;
class EnterClicksButton;
class FileDropFilter;
class BackgroundJobs;
class TaskProgress;
class TaskRow;
class TaskThreadCount;

// What a task's row says about it.
struct TaskTitle {
    QString file_name;
    QString action;  // "暗号化", "復号" or "チェーン検証"
    OperationKind kind = OperationKind::chain_check;
    QString path;  // the trimmed path the task works on
    QString memo;  // the memo it was started with
};

class QUORBEncryptorGUI {
  public:
    // A task runs on its own thread with the context the runner built for it:
    // the task's capture buffer as output sink and the window's dialog service.
    using Task = std::function<TaskResult(const OperationContext& ctx)>;

    // With `state_file`, the window starts with what it remembered there and keeps it
    // up to date; without, it remembers nothing.
    QUORBEncryptorGUI(QWidget& root, const Settings& config, WindowOperations operations,
                      WindowDialogs dialogs,
                      std::optional<std::filesystem::path> state_file = std::nullopt);
    ~QUORBEncryptorGUI();
    QUORBEncryptorGUI(const QUORBEncryptorGUI&) = delete;
    QUORBEncryptorGUI& operator=(const QUORBEncryptorGUI&) = delete;

    void select_file();
    void log(const QString& text);
    void clear_log();
    // The trimmed path when every check passes; otherwise shows the failed check's dialog.
    std::optional<std::string> validate_file(bool need_password = true);
    // Starts `task` on a thread of its own and returns at once; the task shows a row
    // until it ends. `user` goes into the task's context; with `container`, tasks
    // naming the same container run one at a time.
    void run_task(Task task, std::string user,
                  std::optional<std::filesystem::path> container = std::nullopt,
                  TaskTitle title = {});

    void encrypt();
    void decrypt();
    void verify_chain();
    void metadata_browser();

    // A file dropped onto the window counts as chosen.
    void choose_file(const QString& path);

    int running_tasks() const { return static_cast<int>(tasks_.size()); }

    // For the window being closed: asks every running task to stop and waits up to
    // `limit` for their threads to end (a stopped task removes its temporary files).
    // True when none is left running.
    bool stop_tasks_and_wait(std::chrono::milliseconds limit);

  private:
    void setup_style();
    void build_ui();
    void show_error(const QString& message);
    enum class Ending { done, failed, stopped };
    struct TaskEnd {
        Ending ending = Ending::done;
        std::string failure;
        TaskResult result;
    };
    void finish_task(std::uint64_t id, const std::string& captured, const TaskEnd& end);
    void report_task_end(const TaskTitle& title, const TaskEnd& end);
    bool may_close();
    void remember();
    void refresh_preview();
    void show_preview(std::uint64_t generation, const QString& text);
    void update_task_rows();
    DialogService task_dialog_service(const std::shared_ptr<TaskProgress>& progress);
    std::string trimmed_user() const;

    QWidget& root_;
    Settings config_;
    WindowOperations operations_;
    WindowDialogs dialogs_;
    QObject post_target_;  // posted work runs in its thread while the window lives
    std::shared_ptr<UiPoster> poster_;
    std::unique_ptr<FileDropFilter> drop_filter_;
    std::unique_ptr<CloseGuard> close_guard_;
    std::unique_ptr<EnterClicksButton> enter_clicks_;
    std::optional<std::filesystem::path> state_file_;
    WindowState state_;
    std::unique_ptr<BackgroundJobs> preview_workers_;
    std::uint64_t preview_generation_ = 0;
    QTimer* preview_timer_ = nullptr;

    struct RunningTask {
        std::uint64_t id;
        std::shared_ptr<TaskProgress> progress;
        TaskRow* row;
        TaskTitle title;
    };
    std::vector<RunningTask> tasks_;
    std::uint64_t next_task_id_ = 0;
    std::shared_ptr<TaskThreadCount> task_threads_;

    QLineEdit* file_path_ = nullptr;
    QLabel* preview_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* memo_ = nullptr;
    QPlainTextEdit* log_area_ = nullptr;
    QWidget* task_rows_ = nullptr;
    QScrollArea* task_rows_area_ = nullptr;
    QTimer* row_timer_ = nullptr;
};

}  // namespace quorb
