#pragma once
// The main window: a file, a password, a user name and a memo, four actions and a log.
#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/progress_figures.hpp"
#include "app/window/batch_queue.hpp"
#include "app/window/main_window_layout.hpp"
#include "app/window/task_outcome.hpp"
#include "app/window/ui_poster.hpp"
#include "app/window/window_dialogs.hpp"
#include "app/window/window_operations.hpp"
#include "app/window/window_state.hpp"
#include "sealing/operations/operation_context.hpp"
#include "sealing/operations/settings.hpp"
#include "support/error.hpp"
#include "support/task_runner.hpp"

class QTimer;
class QWidget;

namespace quorb {

class BatchModel;
class BatchPanel;
class CloseGuard;
class EnterClicksButton;
class FileDropFilter;
class BackgroundJobs;
class TaskProgress;
class TaskRow;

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
    // Stops every running task and waits for its thread: a stopped task removes its
    // temporary files, and one past its point of no return finishes its write first.
    ~QUORBEncryptorGUI();
    QUORBEncryptorGUI(const QUORBEncryptorGUI&) = delete;
    QUORBEncryptorGUI& operator=(const QUORBEncryptorGUI&) = delete;

    void select_file();
    void log(const QString& text);
    void clear_log();
    // The trimmed path when every check passes; otherwise shows the failed check's dialog.
    std::optional<std::string> validate_file(bool need_password = true);
    // Starts `task` on a thread of the window's and returns at once; the task shows a row
    // until it ends. `user` goes into the task's context; with `container`, tasks
    // naming the same container run one at a time.
    void run_task(Task task, std::string user,
                  std::optional<std::filesystem::path> container = std::nullopt,
                  TaskTitle title = {});

    void encrypt();
    void decrypt();
    void verify_chain();
    void metadata_browser();
    // Handler of "修復": writes the damaged container again repaired, without the password.
    void repair();

    // A file dropped onto the window counts as chosen.
    void choose_file(const QString& path);
    // The file the program was started for: chosen, and the password field focused.
    // Call it once the window is shown.
    void start_with_file(const QString& path);
    // Several files, or folders, chosen at once: a folder stands for its files. One
    // file alone is chosen as by choose_file.
    void choose_files(const QStringList& paths);
    // The files the field stands for when it says "N 件のファイル"; empty otherwise.
    const std::vector<std::filesystem::path>& selected_files() const { return selection_; }
    bool batch_running() const { return batch_planning_ || (batch_ && !batch_->finished()); }
    // How many items of a batch run at once and how many threads each may keep busy;
    // set by measurements, otherwise taken from the machine's cores.
    void set_batch_pace(BatchPace pace) { batch_pace_ = pace; }

    int running_tasks() const { return static_cast<int>(tasks_.size()); }

  private:
    void setup_style();
    void build_ui();
    void show_error(const QString& message);
    enum class Ending { done, failed, stopped };
    struct TaskEnd {
        Ending ending = Ending::done;
        std::string failure;
        ErrorKind failure_kind = ErrorKind::general;
        TaskResult result;
    };
    void finish_task(std::uint64_t id, const std::string& captured, const TaskEnd& end);
    void report_task_end(const TaskTitle& title, const TaskEnd& end);
    bool may_close();
    void remember();
    void refresh_preview();
    void show_preview(std::uint64_t generation, const QString& text, bool repairable = false);
    void update_task_rows();
    DialogService task_dialog_service(const std::shared_ptr<TaskProgress>& progress);
    std::string trimmed_user() const;
    // Shows the failed check's dialog when the password cannot be used or confirmed.
    bool password_usable();
    bool password_confirmed();
    // The hint under the password field and the buttons it makes unavailable.
    void show_password_state();
    // The check box beside the seal button: this run's setting, kept in config.ini.
    void set_delete_original(bool value);
    bool batch_selected() const;
    void start_batch(BatchAction action);
    void run_planned_batch(BatchJob job, std::vector<BatchItem> items);
    bool settle_clashes(std::vector<BatchItem>& items);
    void batch_finished();
    void show_batch_panel();

    // Every member belongs to the user-interface thread. Task, preview and metadata
    // threads reach the window only through `poster_` and their own TaskProgress, and
    // the destructor joins them all before any member goes.
    QWidget& root_;
    Settings config_;  // copied into each task; never changed after start-up
    WindowOperations operations_;
    WindowDialogs dialogs_;
    QObject post_target_;  // posted work runs in its thread while the window lives
    UiPoster poster_{&post_target_};
    std::unique_ptr<FileDropFilter> drop_filter_;
    std::unique_ptr<CloseGuard> close_guard_;
    std::unique_ptr<EnterClicksButton> enter_clicks_;
    std::optional<std::filesystem::path> state_file_;
    // Where the receipts of histories seen are kept: beside `state_file_`.
    std::filesystem::path state_folder() const;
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
    TaskRunner task_threads_;  // the threads of the tasks and of the metadata displays

    MainWindowLayout ui_;
    QTimer* row_timer_ = nullptr;

    std::vector<std::filesystem::path> selection_;  // the files behind "N 件のファイル"
    BatchPace batch_pace_{0, 0};                    // none: as the machine's cores allow
    BatchModel* batch_model_ = nullptr;             // owned by the root, like every widget
    BatchPanel* batch_panel_ = nullptr;
    std::unique_ptr<BatchQueue> batch_;  // the last batch started, running or ended
    bool batch_planning_ = false;        // a worker looks at the files of the next batch
};

}  // namespace quorb
