#pragma once
// The main window: a file, a password, a user name and a memo, four actions and a log.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/window/window_dialogs.hpp"
#include "app/window/window_operations.hpp"
#include "sealing/operation_context.hpp"
#include "sealing/settings.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace quorb {

class UiPoster;
class FileDropFilter;

class QUORBEncryptorGUI {
  public:
    // A task runs on its own thread with the context the runner built for it:
    // the task's capture buffer as output sink and the window's dialog service.
    using Task = std::function<void(const OperationContext& ctx)>;

    QUORBEncryptorGUI(QWidget& root, const Settings& config, WindowOperations operations,
                      WindowDialogs dialogs);
    ~QUORBEncryptorGUI();
    QUORBEncryptorGUI(const QUORBEncryptorGUI&) = delete;
    QUORBEncryptorGUI& operator=(const QUORBEncryptorGUI&) = delete;

    void select_file();
    void log(const QString& text);
    void clear_log();
    // The trimmed path when every check passes; otherwise shows the failed check's dialog.
    std::optional<std::string> validate_file(bool need_password = true);
    // Starts `task` on a thread of its own and returns at once. `user` goes into the
    // task's context; with `container`, tasks naming the same container run one at a time.
    void run_task(Task task, std::string user,
                  std::optional<std::filesystem::path> container = std::nullopt);

    void encrypt();
    void decrypt();
    void verify_chain();
    void metadata_browser();

    // A file dropped onto the window counts as chosen.
    void choose_file(const QString& path);

    int running_tasks() const { return running_tasks_; }

  private:
    void setup_style();
    void build_ui();
    void show_error(const QString& message);
    void finish_task(const std::string& captured, const std::optional<std::string>& failure);
    void update_progress();
    DialogService task_dialog_service();
    std::string trimmed_user() const;

    QWidget& root_;
    Settings config_;
    WindowOperations operations_;
    WindowDialogs dialogs_;
    QObject post_target_;  // posted work runs in its thread while the window lives
    std::shared_ptr<UiPoster> poster_;
    std::unique_ptr<FileDropFilter> drop_filter_;
    int running_tasks_ = 0;

    QLineEdit* file_path_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* memo_ = nullptr;
    QPlainTextEdit* log_area_ = nullptr;
    QWidget* progress_row_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    QLabel* progress_label_ = nullptr;
};

}  // namespace quorb
