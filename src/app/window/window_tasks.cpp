// The window's side of its tasks: each runs on a thread of the window's task runner
// with its own capture buffer, shows a row while it runs, and reports on its end.
#include <QBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <sstream>
#include <stop_token>

#include "app/window/failure_text.hpp"
#include "app/window/outcome_texts.hpp"
#include "app/window/quorb_encryptor_gui.hpp"
#include "app/window/task_progress.hpp"
#include "app/window/task_row.hpp"
#include "app/window/window_text.hpp"
#include "sealing/operations/container_lock_waiting.hpp"
#include "support/container_lock.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

namespace {

// The task's row says that it waits for the user while a dialog is open.
class WaitingForAnswer {
  public:
    explicit WaitingForAnswer(TaskProgress& progress) : progress_(progress) {
        progress_.set_waiting_for_answer(true);
    }
    ~WaitingForAnswer() { progress_.set_waiting_for_answer(false); }
    WaitingForAnswer(const WaitingForAnswer&) = delete;
    WaitingForAnswer& operator=(const WaitingForAnswer&) = delete;

  private:
    TaskProgress& progress_;
};

}  // namespace

DialogService QUORBEncryptorGUI::task_dialog_service(
    const std::shared_ptr<TaskProgress>& progress) {
    // The service's calls come from a task's thread: the box is shown on the
    // user-interface thread while the task waits. A window that is closing answers "no".
    auto* poster = &poster_;
    auto* self = this;
    DialogService service;
    service.warn = [poster, self, progress](const std::string& title, const std::string& text) {
        const WaitingForAnswer waiting(*progress);
        poster->call<bool>([self, title, text] {
            self->dialogs_.warning(from_utf8(title), from_utf8(text));
            return true;
        });
    };
    service.ask = [poster, self, progress](const std::string& title, const std::string& text) {
        const WaitingForAnswer waiting(*progress);
        return poster
            ->call<bool>([self, title, text] {
                return self->dialogs_.question(from_utf8(title), from_utf8(text));
            })
            .value_or(false);
    };
    return service;
}

void QUORBEncryptorGUI::run_task(Task task, std::string user,
                                 std::optional<std::filesystem::path> container, TaskTitle title) {
    const std::uint64_t id = next_task_id_++;
    auto progress = std::make_shared<TaskProgress>(
        expected_phases(title.kind, title.kind == OperationKind::seal && config_.delete_original));
    auto* row = new TaskRow(
        title.file_name, title.action, [progress] { progress->request_stop(); }, ui_.task_rows);
    ui_.task_rows->layout()->addWidget(row);
    tasks_.push_back({id, progress, row, title});
    update_task_rows();
    row_timer_->start();
    if (state_.last_user != user) {
        state_.last_user = user;
        remember();
    }

    const std::stop_source stop = task_threads_.start(
        [poster = &poster_, self = this, id, progress, config = config_, user = std::move(user),
         state_folder = state_folder(), dialogs = task_dialog_service(progress),
         task = std::move(task), container = std::move(container)](std::stop_token stop) {
            std::ostringstream capture;  // out and err together, so lines keep their order
            OperationContext ctx{config, user, OutputSink{capture, capture}, dialogs};
            std::vector<OperationNotice> notices;
            ctx.notice = [&notices](const OperationNotice& notice) { notices.push_back(notice); };
            TaskEnd end;
            ctx.state_folder = state_folder;
            // The thread's stop token is the operation's cancellation, also while it waits
            // for the container's lock.
            ctx.progress =
                Progress{[progress](const ProgressReport& report) { progress->record(report); },
                         Cancellation(std::move(stop))};
            try {
                // Tasks on one container run one at a time, also against other programs;
                // a task stopped while it waits for its turn ends there.
                std::optional<ContainerLock> hold;
                if (container) {
                    hold.emplace(*container, lock_waiting(ctx, path_to_utf8(*container)));
                }
                end.result = task(ctx);
                end.result.notices = std::move(notices);
            } catch (const Cancelled&) {
                end.ending = Ending::stopped;  // the operation changed nothing
            } catch (...) {
                end.ending = Ending::failed;
                end.failure = message_of(std::current_exception());
                end.failure_kind = kind_of(std::current_exception());
            }
            poster->post([self, id, captured = trim_unicode(capture.str()), end] {
                self->finish_task(id, captured, end);
            });
        });
    progress->stop_with(stop);
}

void QUORBEncryptorGUI::finish_task(std::uint64_t id, const std::string& captured,
                                    const TaskEnd& end) {
    if (!captured.empty()) log(from_utf8(captured));
    if (end.ending == Ending::failed) log(QStringLiteral("ERROR: ") + from_utf8(end.failure));
    if (end.ending == Ending::stopped) log(QStringLiteral("中止しました。"));
    TaskTitle title;
    const auto it = std::find_if(tasks_.begin(), tasks_.end(),
                                 [id](const RunningTask& t) { return t.id == id; });
    if (it != tasks_.end()) {
        title = it->title;
        delete it->row;
        tasks_.erase(it);
    }
    update_task_rows();
    preview_timer_->start();  // the task may have changed the file the field names
    report_task_end(title, end);
}

void QUORBEncryptorGUI::report_task_end(const TaskTitle& title, const TaskEnd& end) {
    const bool writes = title.kind == OperationKind::seal || title.kind == OperationKind::unseal;
    if (end.ending == Ending::failed) {
        // Most failed unseals are a mistyped password: the user types it again.
        if (title.kind == OperationKind::unseal) {
            ui_.password->setFocus(Qt::OtherFocusReason);
            ui_.password->selectAll();
        }
        show_error(failure_dialog_text(end.failure_kind, title.kind, from_utf8(end.failure)));
        return;
    }
    if (end.ending != Ending::done) return;
    if (end.result.outcome != TaskOutcome::done) {
        dialogs_.warning(shortfall_title(), shortfall_text(end.result.outcome, title.file_name));
        return;
    }
    const QString written = from_utf8(end.result.written);
    if (writes) {
        // The memo belongs to the record just written, not to the next one.
        if (ui_.memo->text() == title.memo) ui_.memo->clear();
        // The sealed file may be gone now: the field names what there is to unseal.
        const bool field_unchanged =
            from_utf8(trim_unicode(to_utf8(ui_.file_path->text()))) == title.path;
        if (title.kind == OperationKind::seal && !written.isEmpty() && field_unchanged) {
            ui_.file_path->setText(written);
        }
    }
    const CompletedFile file =
        written.isEmpty() ? CompletedFile{title.path, false} : CompletedFile{written, true};
    const OutcomeBox box = outcome_box(end.result.notices);
    if (box.warning) {
        dialogs_.warning(box.title, box.text);
    } else {
        dialogs_.done(box.title, box.text, file);
    }
}

void QUORBEncryptorGUI::update_task_rows() {
    for (const RunningTask& task : tasks_) task.row->show_state(task.progress->snapshot());
    if (!tasks_.empty()) {
        const auto* rows = static_cast<QVBoxLayout*>(ui_.task_rows->layout());
        const int row_height = rows->itemAt(0)->sizeHint().height();
        const int two_rows = 2 * row_height + rows->spacing() + rows->contentsMargins().bottom();
        ui_.task_rows_area->setFixedHeight(std::min(ui_.task_rows->sizeHint().height(), two_rows));
    }
    ui_.task_rows_area->setVisible(!tasks_.empty());
    // The window's set size may be too small for the rows and the fields together:
    // it grows rather than squeezing the fields.
    const int needed = root_.minimumSizeHint().height();
    if (!tasks_.empty() && root_.height() < needed) root_.resize(root_.width(), needed);
    if (tasks_.empty()) row_timer_->stop();
}

}  // namespace quorb
