#include "app/window/batch_queue.hpp"

#include <algorithm>
#include <exception>
#include <sstream>
#include <system_error>

#include "app/window/failure_text.hpp"
#include "app/window/task_outcome.hpp"
#include "app/window/task_progress.hpp"
#include "app/window/ui_poster.hpp"
#include "app/window/window_text.hpp"
#include "sealing/operations/operations.hpp"
#include "support/paths.hpp"
#include "support/platform/process.hpp"
#include "support/utf8.hpp"

namespace quorb {

BatchPace batch_pace(std::size_t cores) {
    // Most files of a batch are small, and a small file's seal is mostly the key
    // derivation and the writes with their flush to disk: an item rarely keeps even one
    // core busy, so one item per core (measured: on 4 cores, 4 at once seal small files
    // 1.8 times as fast as one at a time with 4 threads) keeps the cores busy. Beyond 8,
    // more items only hold more memory.
    BatchPace pace;
    pace.parallel = std::clamp<std::size_t>(cores, 1, 8);
    pace.workers = std::max<std::size_t>(cores / pace.parallel, 1);
    return pace;
}

struct BatchQueue::Ending {
    ItemState state = ItemState::done;
    QString note;
    std::string failure;            // the error's message as the log shows it
    bool original_deleted = false;  // the seal deleted it after checking its container
};

namespace {

// What a row adds for a notice of its operation; the summary and the log say the rest.
QString notice_note(const OperationNotice& notice) {
    switch (notice.kind) {
        case NoticeKind::original_deleted:
            return QStringLiteral("元は確認後に削除");
        case NoticeKind::original_kept:
            return QStringLiteral("元のファイルは削除できず残っています（%1）")
                .arg(from_utf8(notice.reason));
        case NoticeKind::content_replaced:
            return QStringLiteral("以前の暗号化済みの内容を置き換え（履歴 %1 件は引き継ぎ）")
                .arg(notice.records);
        case NoticeKind::history_broken:
            return QStringLiteral("履歴（ブロックチェーン）が壊れています");
        case NoticeKind::container_repaired:
            return QStringLiteral("破損を誤り訂正データで修復して読み取り");
        case NoticeKind::container_rewritten:
            return QStringLiteral("破損を修復して書き直し（%1）").arg(from_utf8(notice.reason));
        case NoticeKind::receipt_mismatch:
            return from_utf8(notice.reason);
    }
    return {};
}

}  // namespace

BatchQueue::BatchQueue(UiPoster& poster, BatchModel& model, BatchJob job,
                       std::function<void(const QString&)> log, std::function<void()> finished)
    : poster_(poster),
      model_(model),
      job_(std::move(job)),
      log_(std::move(log)),
      on_finished_(std::move(finished)),
      stops_(model.items().size()) {}

BatchQueue::~BatchQueue() {
    threads_.stop_and_join();
}

void BatchQueue::start() {
    launch_next();
}

void BatchQueue::launch_next() {
    const auto& items = model_.items();
    while (running_ < std::max<std::size_t>(job_.pace.parallel, 1) && next_ < items.size()) {
        const std::size_t row = next_++;
        if (items[row].state == ItemState::waiting) launch(row);
    }
    if (running_ == 0 && next_ >= items.size() && !finished_) {
        finished_ = true;
        if (on_finished_) on_finished_();
    }
}

void BatchQueue::cancel(std::size_t row) {
    if (row >= model_.items().size()) return;
    BatchItem& item = model_.item(row);
    if (item.state == ItemState::waiting) {
        item.state = ItemState::cancelled;
        item.note = QStringLiteral("開始前に中止しました");
        model_.changed(row);
        launch_next();  // the batch may have nothing left to do
    } else if (item.state == ItemState::running) {
        stops_[row].request_stop();
        if (item.progress) item.progress->request_stop();
        model_.changed(row);
    }
}

void BatchQueue::cancel_all() {
    // Waiting rows first, so that no ending item starts one of them meanwhile.
    for (std::size_t row = 0; row < model_.items().size(); ++row) {
        if (model_.items()[row].state == ItemState::waiting) {
            model_.item(row).state = ItemState::cancelled;
            model_.item(row).note = QStringLiteral("開始前に中止しました");
            model_.changed(row);
        }
    }
    for (std::size_t row = 0; row < model_.items().size(); ++row) cancel(row);
    launch_next();
}

void BatchQueue::launch(std::size_t row) {
    BatchItem& item = model_.item(row);
    const OperationKind kind =
        job_.action == BatchAction::seal ? OperationKind::seal : OperationKind::unseal;
    item.progress = std::make_shared<TaskProgress>(expected_phases(kind));
    item.state = ItemState::running;
    ++running_;
    model_.changed(row);

    const std::stop_source stop =
        threads_.start([poster = &poster_, self = this, row, job = &job_, kind,
                        progress = item.progress, path = path_to_utf8(item.input),
                        output = item.output, overwrite = item.overwrite](std::stop_token stop) {
            std::ostringstream capture;  // out and err together, so lines keep their order
            QStringList warnings;
            // No box in the middle of a batch: the clash was settled before it began,
            // and warnings go into the item's row.
            DialogService dialogs;
            dialogs.warn = [&warnings](const std::string&, const std::string& text) {
                warnings << from_utf8(text);
            };
            dialogs.ask = [overwrite](const std::string&, const std::string&) { return overwrite; };
            OperationContext ctx{job->config, job->user, OutputSink{capture, capture}, dialogs};
            ctx.state_folder = job->state_folder;
            std::vector<OperationNotice> notices;
            ctx.notice = [&notices](const OperationNotice& notice) { notices.push_back(notice); };
            ctx.progress =
                Progress{[progress](const ProgressReport& report) { progress->record(report); },
                         Cancellation(std::move(stop)), job->pace.workers};
            Ending end;
            try {
                if (job->action == BatchAction::seal) {
                    ctx.sink.out << "暗号化を開始しました。\n";
                    job->operations.encrypt(path, job->password, job->memo, ctx);
                    ctx.sink.out << "暗号化が完了しました。\n";
                    end.note = QStringLiteral("→ ") + from_utf8(path_to_utf8(output.filename()));
                } else {
                    ctx.sink.out << "復号を開始しました。\n";
                    const int status = job->operations.decrypt(path, job->password, job->memo, ctx);
                    ctx.sink.out << "復号が完了しました。\n";
                    if (status == UNSEAL_DECLINED) {
                        end.state = ItemState::skipped;
                        end.note = QStringLiteral("上書きを取りやめました");
                    } else if (!output.empty()) {
                        end.note =
                            QStringLiteral("→ ") + from_utf8(path_to_utf8(output.filename()));
                    }
                }
            } catch (const Cancelled&) {
                end.state = ItemState::cancelled;
                end.note = QStringLiteral("中止しました（何も変更していません）");
            } catch (...) {
                end.state = ItemState::failed;
                end.failure = message_of(std::current_exception());
                // In the window's language, as a single task's error box says it, and on
                // one line, so that the row and the summary's list keep one line per file.
                end.note = failure_dialog_text(kind_of(std::current_exception()), kind,
                                               from_utf8(end.failure))
                               .replace(QStringLiteral("\n\n"), QStringLiteral(" "))
                               .replace(QLatin1Char('\n'), QLatin1Char(' '));
            }
            // A batch runs many operations in one process: what each freed goes back
            // now, so the batch holds no more than its running items need.
            return_free_memory();
            for (const OperationNotice& notice : notices) {
                end.original_deleted |= notice.kind == NoticeKind::original_deleted;
                end.note +=
                    (end.note.isEmpty() ? QString() : QStringLiteral("、")) + notice_note(notice);
            }
            if (!warnings.isEmpty()) {
                end.note += (end.note.isEmpty() ? QString() : QStringLiteral(" ／ ")) +
                            warnings.join(QStringLiteral(" ／ "));
            }
            poster->post([self, row, captured = trim_unicode(capture.str()), end] {
                self->item_ended(row, captured, end);
            });
        });
    stops_[row] = stop;
    item.progress->stop_with(stop);
}

void BatchQueue::item_ended(std::size_t row, const std::string& captured, const Ending& end) {
    BatchItem& item = model_.item(row);
    item.state = end.state;
    item.note = end.note;
    item.original_deleted = end.original_deleted;
    item.progress.reset();
    --running_;
    if (!captured.empty()) log_(from_utf8(captured));
    if (end.state == ItemState::failed) log_(QStringLiteral("ERROR: ") + from_utf8(end.failure));
    if (end.state == ItemState::cancelled) log_(QStringLiteral("中止しました。"));
    model_.changed(row);
    launch_next();
}

}  // namespace quorb
