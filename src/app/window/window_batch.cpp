// The window's side of many files at once: choosing them, settling what would clash,
// running them as one batch with a row each, and the summary at its end.
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <set>
#include <system_error>

#include "app/window/batch_model.hpp"
#include "app/window/batch_panel.hpp"
#include "app/window/batch_selection.hpp"
#include "app/window/batch_summary.hpp"
#include "app/window/passchk.hpp"
#include "app/window/quorb_encryptor_gui.hpp"
#include "app/window/window_text.hpp"
#include "support/paths.hpp"
#include "support/platform/process.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Height above the log's least that the window keeps for it beside a batch's queue.
constexpr int kLogLinesRoom = 80;

}  // namespace

// Turns a list of paths into either one chosen file or a batch. `selection_` is replaced only
// after every check has passed, so an error on the way leaves the former selection as it was.
void QUORBEncryptorGUI::choose_files(const QStringList& paths) {
    if (paths.isEmpty()) return;
    std::error_code ec;
    if (paths.size() == 1 && !fs::is_directory(path_from_utf8(to_utf8(paths.front())), ec)) {
        choose_file(paths.front());
        return;
    }
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& file) {
        // Keeps the order of first appearance: a, b, a gives a, b. Paths are compared by their
        // elements without asking the file system, so two different routes to one file both stay.
        if (seen.insert(file).second) files.push_back(file);
    };
    for (const QString& path : paths) {
        const fs::path chosen = path_from_utf8(to_utf8(path));
        // Whatever is not a directory, or cannot be probed, is taken as a file here; its existence
        // is not checked.
        if (!fs::is_directory(chosen, ec)) {
            add(chosen);
            continue;
        }
        const FolderScan scan = scan_folder(chosen);
        if (scan.too_many) {
            show_error(QStringLiteral("フォルダ「%1」のファイルが多すぎます（一度に %2 件まで）。")
                           .arg(path)
                           .arg(kMaxBatchFiles));
            return;
        }
        // The question is put only when subfolders add files: with 3 files at the top and 5 in all
        // it is asked, with 3 and 3 it is not.
        const bool deeper = scan.with_subfolders.size() > scan.top_level.size();
        const bool with_subfolders =
            deeper && dialogs_.question(QStringLiteral("サブフォルダ"),
                                        subfolder_question(QDir::toNativeSeparators(path), scan));
        for (const fs::path& file : with_subfolders ? scan.with_subfolders : scan.top_level) {
            add(file);
        }
    }
    if (files.size() > kMaxBatchFiles) {
        show_error(
            QStringLiteral("ファイルが多すぎます（一度に %1 件まで）。").arg(kMaxBatchFiles));
        return;
    }
    if (files.empty()) {
        show_error(QStringLiteral("選んだフォルダにはファイルがありません。"));
        return;
    }
    // A folder with a single file, or one file given twice, becomes an ordinary choice, so a
    // selection stored below has at least two files.
    if (files.size() == 1) {
        choose_file(from_utf8(path_to_utf8(files.front())));
        return;
    }
    selection_ = std::move(files);
    ui_.file_path->setText(batch_field_text(selection_.size()));
    ui_.file_path->setToolTip(batch_tool_tip(selection_));
    log(QStringLiteral("選択: ") + batch_field_text(selection_.size()));
    state_.last_folder = path_to_utf8(selection_.front().parent_path());
    remember();
}

// The field's text decides whether the selection counts. Once the user types there or another file
// is put in, it no longer equals the generated batch text, and the files still kept in
// `selection_` are ignored.
bool QUORBEncryptorGUI::batch_selected() const {
    return !selection_.empty() && ui_.file_path->text() == batch_field_text(selection_.size());
}

// Marks each clashing item as either overwriting or skipped. False calls off the whole batch;
// items settled before that are already changed, so the list must not be run then.
bool QUORBEncryptorGUI::settle_clashes(std::vector<BatchItem>& items) {
    std::size_t remaining = 0;
    for (const BatchItem& item : items) remaining += item.clash.isEmpty() ? 0 : 1;
    std::optional<bool> for_all;
    for (BatchItem& item : items) {
        if (item.clash.isEmpty()) continue;
        bool replace = false;
        // An answer given for all settles the rest without asking. With three clashes the first
        // question is told 3 remaining; if it is answered for that file alone, the next is told 2.
        if (for_all) {
            replace = *for_all;
        } else {
            const ClashAnswer answer = dialogs_.settle_clash
                                           ? dialogs_.settle_clash(item.clash, remaining)
                                           : ClashAnswer{false, true, false};
            if (answer.cancel) return false;
            replace = answer.replace;
            if (answer.to_all) for_all = replace;
        }
        --remaining;
        item.overwrite = replace;
        if (!replace) {
            item.state = ItemState::skipped;
            item.note = QStringLiteral("既にあるため、スキップしました");
        }
    }
    return true;
}

// Checks the fields and has a worker plan the batch, which goes on in run_planned_batch().
// Password and user name are tested here because validate_file() turns a batch away.
void QUORBEncryptorGUI::start_batch(BatchAction action) {
    if (batch_running()) {
        show_error(QStringLiteral("一括処理を実行中です。終わってから始めてください。"));
        return;
    }
    if (ui_.password->text().isEmpty()) {
        show_error(QStringLiteral("パスワードを入力してください。"));
        return;
    }
    if (trimmed_user().empty()) {
        show_error(QStringLiteral("ユーザー名を入力してください。"));
        return;
    }
    if (!password_usable()) return;
    const std::string password = to_utf8(ui_.password->text());
    const std::string memo = to_utf8(ui_.memo->text());
    if (action == BatchAction::seal) {
        // One check covers the batch, since its files share the memo and the password. A single
        // seal makes this check inside its task.
        if (passchk(memo, password)) {
            log(QStringLiteral("Error: メモにパスワードが含まれています。"));
            dialogs_.warning(shortfall_title(),
                             QStringLiteral("メモにパスワードが含まれているため、何も暗号化"
                                            "しませんでした。"));
            return;
        }
        // Confirmed as a single seal is: a typo would lock every file of the batch away.
        if (!password_confirmed()) return;
    }

    const std::string user = trimmed_user();
    if (state_.last_user != user) {
        state_.last_user = user;
        remember();
    }
    // Built from the fields as they stand now; batch_finished() later compares the memo field with
    // the memo kept here.
    BatchJob job{action, password, memo, user, config_, operations_, batch_pace_, state_folder()};
    // A count of zero means that no pace was set, so one is worked out from the usable cores.
    if (job.pace.parallel == 0) job.pace = batch_pace(usable_cores());

    // The files are looked at on a worker; the questions and the queue follow on this
    // thread. Closing the window meanwhile drops the posted rest.
    batch_planning_ = true;
    log(QStringLiteral("%1 件のファイルを確認しています…").arg(selection_.size()));
    // `files` is a copy, so choosing other files during the planning does not disturb the worker.
    task_threads_.start([poster = &poster_, self = this, files = selection_,
                         job = std::move(job)](std::stop_token stop) mutable {
        std::vector<BatchItem> items =
            plan_batch(job.action, files, job.operations, job.config, Cancellation(stop));
        poster->post([self, job = std::move(job), items = std::move(items)]() mutable {
            self->run_planned_batch(std::move(job), std::move(items));
        });
    });
}

// Takes the worker's plan on the window's thread. The order matters: the old queue goes before the
// model it refers to is refilled, the new queue is built over the filled model, and it starts only
// once the panel shows it as running.
void QUORBEncryptorGUI::run_planned_batch(BatchJob job, std::vector<BatchItem> items) {
    // Cleared first, because a cancelled question ends this method early.
    batch_planning_ = false;
    if (!settle_clashes(items)) {
        log(QStringLiteral("一括処理を取りやめました。"));
        return;
    }
    const BatchAction action = job.action;
    // Counted before the items are moved into the model.
    const std::size_t count = items.size();
    batch_.reset();  // the last batch has ended: its threads are joined already
    show_batch_panel();
    batch_model_->reset(std::move(items));
    log((action == BatchAction::seal ? QStringLiteral("一括暗号化を開始しました（%1 件）。")
                                     : QStringLiteral("一括復号を開始しました（%1 件）。"))
            .arg(count));
    batch_ = std::make_unique<BatchQueue>(
        poster_, *batch_model_, std::move(job), [this](const QString& entry) { log(entry); },
        [this] {
            // Shown once the queue's own call has returned: the summary's loop may
            // start the next batch, which replaces the queue.
            poster_.post([this] { batch_finished(); });
        });
    batch_panel_->set_running(true);
    batch_->start();
}

// Panel and model are made at the first batch and reused by later ones. The panel goes directly
// below the task rows, with a space after it.
void QUORBEncryptorGUI::show_batch_panel() {
    if (batch_panel_ == nullptr) {
        batch_model_ = new BatchModel(&root_);
        BatchPanel::Hooks hooks;
        hooks.cancel = [this](std::size_t row) {
            // `batch_` is looked up at the time of the click, since the panel outlives each queue;
            // with no queue the click does nothing.
            if (batch_) batch_->cancel(row);
        };
        hooks.cancel_all = [this] {
            if (batch_) batch_->cancel_all();
        };
        hooks.close = [this] { batch_panel_->hide(); };
        auto* column = static_cast<QVBoxLayout*>(ui_.task_rows_area->parentWidget()->layout());
        batch_panel_ = new BatchPanel(*batch_model_, std::move(hooks), &root_);
        batch_panel_->setParent(ui_.task_rows_area->parentWidget());
        column->insertWidget(column->indexOf(ui_.task_rows_area) + 1, batch_panel_);
        column->insertSpacing(column->indexOf(batch_panel_) + 1, 12);
    }
    batch_panel_->show();
    // The fields keep their height: the window grows rather than squeeze them, and
    // leaves the log a few lines.
    const int needed = root_.minimumSizeHint().height() + kLogLinesRoom;
    // Only ever grows: a window that is tall enough keeps its size.
    if (root_.height() < needed) root_.resize(root_.width(), needed);
}

// Reads the results from the model, logs them, updates the fields and opens the summary as its
// very last step, because `batch_` may be another queue when that dialog returns.
void QUORBEncryptorGUI::batch_finished() {
    if (!batch_) return;
    batch_panel_->set_running(false);
    const BatchAction action = batch_->action();
    const BatchSummary summary =
        summarize_batch(action, batch_model_->items(), batch_->config().delete_original);
    log(summary.headline);
    if (!summary.deletion.isEmpty()) log(summary.deletion);

    // The fields are touched only while they still show a batch; a file chosen or typed during the
    // run stays.
    if (batch_selected()) {
        // The memo belongs to the records just written, not to the next ones.
        if (summary.done > 0 && to_utf8(ui_.memo->text()) == batch_->memo()) {
            // Reached only when a file was done and the field still holds the batch's memo, so a
            // memo typed since then is kept.
            ui_.memo->clear();
        }
        if (action == BatchAction::seal) {
            // The field now stands for the containers written, ready to be unsealed.
            std::vector<fs::path> written;
            for (const BatchItem& item : batch_model_->items()) {
                if (item.state == ItemState::done && !item.output.empty()) {
                    written.push_back(item.output);
                }
            }
            // Two or more containers become the new selection. A single one is shown by its path,
            // which ends the batch selection because the field's text no longer matches. With none
            // written, the field keeps standing for the source files.
            if (written.size() > 1) {
                selection_ = std::move(written);
                ui_.file_path->setText(batch_field_text(selection_.size()));
                ui_.file_path->setToolTip(batch_tool_tip(selection_));
            } else if (written.size() == 1) {
                ui_.file_path->setText(from_utf8(path_to_utf8(written.front())));
            }
        }
    }
    if (dialogs_.batch_summary) dialogs_.batch_summary(summary);
}

}  // namespace quorb
