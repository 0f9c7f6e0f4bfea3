// The four actions of the main window and the checks made before a task starts.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/window/container_preview.hpp"
#include "app/window/outcome_texts.hpp"
#include "app/window/passchk.hpp"
#include "app/window/password_entry.hpp"
#include "app/window/quorb_encryptor_gui.hpp"
#include "app/window/window_text.hpp"
#include "container/container_format.hpp"
#include "container/container_record.hpp"
#include "sealing/operations/operations.hpp"
#include "sealing/operations/output_naming.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

namespace {

// Asked on the task's thread, holding the container's lock, before the seal begins: a
// seal over a container replaces the file sealed in it (its history goes on).
bool may_replace_sealed_content(const std::string& input, const std::string& container,
                                const OperationContext& ctx) {
    std::error_code ec;
    const std::filesystem::path output = path_from_utf8(container);
    // There is nothing to ask when no container path could be worked out, when no regular file
    // stands there, or when output and input are the same file. With the error code given, a probe
    // that fails reads as false instead of throwing.
    if (container.empty() || !std::filesystem::is_regular_file(output, ec) ||
        std::filesystem::equivalent(output, path_from_utf8(input), ec)) {
        return true;
    }
    // The container of another file of the same base name is refused by the seal itself.
    try {
        const std::optional<std::string> stored = read_container_record(output).extension();
        // True here means going on without a question, not that the user agreed. The same holds in
        // the catch below, where the record could not be read.
        if (stored && *stored != last_extension(input)) return true;
    } catch (const std::exception&) {
        return true;
    }
    const ContainerSummary summary = summarize_container(container, ctx.progress.cancellation);
    // Anything but a readable container is refused by the seal itself, with its reason.
    if (summary.kind != ContainerSummary::Kind::container) return true;
    return ctx.dialogs.ask(to_utf8(reseal_question_title()),
                           to_utf8(reseal_question_text(from_utf8(container), summary)));
}

}  // namespace

// Shows the reason itself, so a caller only has to return on false.
bool QUORBEncryptorGUI::password_usable() {
    if (password_encodable(ui_.password->text())) return true;
    show_error(password_hint(ui_.password->text()));
    return false;
}

// Asks for the password a second time. Cancelling the dialog gives false without a message; a
// mismatch shows one and selects the text of the password field, so that it can be retyped at
// once.
bool QUORBEncryptorGUI::password_confirmed() {
    const QString first = ui_.password->text();
    const std::optional<QString> again = dialogs_.confirm_password(first);
    if (!again) return false;
    if (*again == first) return true;
    show_error(password_mismatch_text());
    ui_.password->setFocus(Qt::OtherFocusReason);
    ui_.password->selectAll();
    return false;
}

// One string drives the whole display: when the hint is empty, its label is hidden, the seal and
// unseal buttons are enabled and their tooltips are cleared.
void QUORBEncryptorGUI::show_password_state() {
    const QString hint = password_hint(ui_.password->text());
    ui_.password_hint->setText(hint);
    ui_.password_hint->setVisible(!hint.isEmpty());
    const QString reason = hint.isEmpty() ? QString() : password_unusable_reason();
    for (QPushButton* button : {ui_.seal, ui_.unseal}) {
        button->setEnabled(hint.isEmpty());
        button->setToolTip(reason);
    }
}

void QUORBEncryptorGUI::set_delete_original(bool value) {
    if (config_.delete_original == value) return;
    // Set before the save is tried, so the choice holds for this run even when the save fails.
    config_.delete_original = value;  // the next tasks copy it
    if (!operations_.save_delete_original) return;
    try {
        operations_.save_delete_original(value);
    } catch (...) {
        show_error(QStringLiteral("設定を config.ini に保存できませんでした（この起動中は"
                                  "選んだとおりに動きます）。\n") +
                   from_utf8(message_of(std::current_exception())));
    }
}

// Trimmed like the path field, so a name of blanks alone counts as empty.
std::string QUORBEncryptorGUI::trimmed_user() const {
    return trim_unicode(to_utf8(ui_.user->text()));
}

// Checks the fields in order, shows only the first problem found and returns the trimmed path,
// which callers must use instead of the field's text. The password is tested only for being
// present; whether it can be encoded is left to password_usable().
std::optional<std::string> QUORBEncryptorGUI::validate_file(bool need_password) {
    if (batch_selected()) {
        // Only seal and unseal take many files; they do not come here with them.
        show_error(QStringLiteral(
            "この操作は一度に 1 つのファイルだけです。ファイルを 1 つ選んでください。"));
        return std::nullopt;
    }
    const std::string path = trim_unicode(to_utf8(ui_.file_path->text()));
    if (path.empty()) {
        show_error(QStringLiteral("対象ファイルを選択してください。"));
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(path), ec)) {
        show_error(QStringLiteral("ファイルが存在しません。"));
        return std::nullopt;
    }
    if (need_password && ui_.password->text().isEmpty()) {
        show_error(QStringLiteral("パスワードを入力してください。"));
        return std::nullopt;
    }
    if (trimmed_user().empty()) {
        show_error(QStringLiteral("ユーザー名を入力してください。"));
        return std::nullopt;
    }
    return path;
}

// Works in two halves. The fields are read here and copied into the task, which runs on its own
// thread and must not touch the widgets; the task then checks the memo, asks about a container in
// the way and seals.
void QUORBEncryptorGUI::encrypt() {
    if (batch_selected()) {
        start_batch(BatchAction::seal);
        return;
    }
    const auto path = validate_file(true);
    if (!path) return;
    // Usability comes first, so nobody is asked to retype a password that is refused anyway.
    if (!password_usable() || !password_confirmed()) return;
    const std::string password = to_utf8(ui_.password->text());
    const std::string memo = to_utf8(ui_.memo->text());
    std::optional<std::filesystem::path> container;
    try {
        container = seal_output_path(*path);
    } catch (const std::exception&) {
        // No lock then; the seal reports the path's problem itself.
    }
    std::string written = container ? path_to_utf8(*container) : std::string();
    run_task(
        [seal = operations_.encrypt, path = *path, password, memo,
         written = std::move(written)](const OperationContext& ctx) -> TaskResult {
            // Tested before the question about an existing container, so no answer is asked for a
            // seal that will not run.
            if (passchk(memo, password)) {
                ctx.sink.out << "Error: メモにパスワードが含まれています。\n";
                return {TaskOutcome::memo_refused, {}};
            }
            if (!may_replace_sealed_content(path, written, ctx)) {
                ctx.sink.out << "暗号化を取りやめました（既存のコンテナはそのままです）。\n";
                return {TaskOutcome::content_kept, {}};
            }
            ctx.sink.out << "暗号化を開始しました。\n";
            seal(path, password, memo, ctx);
            ctx.sink.out << "暗号化が完了しました。\n";
            return {TaskOutcome::done, written};
        },
        trimmed_user(), container,
        {file_name_of(*path), QStringLiteral("暗号化"), OperationKind::seal, from_utf8(*path),
         ui_.memo->text()});
}

// Checks the file's name besides the fields, then unseals on the task's thread. Three results come
// back without an exception: restored, declined at the overwrite question, and restored without a
// new record in the container.
void QUORBEncryptorGUI::decrypt() {
    if (batch_selected()) {
        start_batch(BatchAction::unseal);
        return;
    }
    const auto path = validate_file(true);
    if (!path || !password_usable()) return;
    if (!is_container_name(*path)) {
        show_error(QStringLiteral("復号対象は .png ファイルのみです。"));
        return;
    }
    const std::string password = to_utf8(ui_.password->text());
    const std::string memo = to_utf8(ui_.memo->text());
    run_task(
        [unseal = operations_.decrypt, restored = operations_.restored_path, path = *path, password,
         memo](const OperationContext& ctx) -> TaskResult {
            ctx.sink.out << "復号を開始しました。\n";
            // The restored file's name comes from the container as it was before the unseal.
            std::string written = restored ? restored(path, ctx.config) : std::string();
            int status = 0;
            try {
                status = unseal(path, password, memo, ctx);
            } catch (const Error& e) {
                // The file is restored: told as a warning, as the command line ends it with
                // status 1 but not as a failed unseal.
                if (e.kind() != ErrorKind::restored_unrecorded) throw;
                ctx.sink.err << "Warning: " << e.what() << "\n";
                return {TaskOutcome::restored_unrecorded, std::move(written)};
            }
            ctx.sink.out << "復号が完了しました。\n";
            // A declined unseal is no failure, but it restored nothing, so the name worked out
            // above is not passed on as a written file.
            if (status == UNSEAL_DECLINED) return {TaskOutcome::nothing_restored, {}};
            return {TaskOutcome::done, std::move(written)};
        },
        trimmed_user(), path_from_utf8(*path),
        {file_name_of(*path), QStringLiteral("復号"), OperationKind::unseal, from_utf8(*path),
         ui_.memo->text()});
}

// A broken history is a finding and not an exception: `check` returns false and the task still
// ends normally, with its own outcome. Unlike sealing, unsealing and repair, this task is given no
// path to lock.
void QUORBEncryptorGUI::verify_chain() {
    const auto path = validate_file(false);
    if (!path) return;
    run_task(
        [check = operations_.verify_chain,
         path = *path](const OperationContext& ctx) -> TaskResult {
            ctx.sink.out << "チェーン検証を開始しました。\n";
            const bool intact = check(path, ctx);
            ctx.sink.out << "チェーン検証が完了しました。\n";
            return {intact ? TaskOutcome::done : TaskOutcome::history_broken, {}};
        },
        trimmed_user(), std::nullopt,
        {file_name_of(*path), QStringLiteral("チェーン検証"), OperationKind::chain_check,
         from_utf8(*path)});
}

// Needs no password. The task has no outcome but `done`, so a repair that fails has to leave the
// operation as an exception. The row carries the operation kind of the chain check.
void QUORBEncryptorGUI::repair() {
    const auto path = validate_file(false);
    if (!path) return;
    run_task(
        [repair = operations_.repair, path = *path](const OperationContext& ctx) -> TaskResult {
            ctx.sink.out << "修復を開始しました。\n";
            repair(path, ctx);
            ctx.sink.out << "修復が完了しました。\n";
            return {TaskOutcome::done, {}};
        },
        trimmed_user(), path_from_utf8(*path),
        {file_name_of(*path), QStringLiteral("修復"), OperationKind::chain_check,
         from_utf8(*path)});
}

// Goes straight to a worker thread instead of through run_task(), so it yields no task outcome;
// everything it finds is posted to the log. validate_file() asks for a user name here too.
void QUORBEncryptorGUI::metadata_browser() {
    const auto path = validate_file(false);
    if (!path) return;
    task_threads_.start([poster = &poster_, self = this, read = operations_.read_metadata,
                         path = *path](const std::stop_token&) {
        // Reads only what stands before the image data: too short a step to stop inside.
        auto post_log = [&](const std::string& entry) {
            // `self` is used only inside posted work, on the window's thread; closing the poster
            // drops the entries that have not run yet.
            poster->post([self, entry] { self->log(from_utf8(entry)); });
        };
        try {
            const Json record = read(path);
            post_log("=== PNG メタデータブラウザ ===");
            post_log(to_display_json(record));
            if (record.is_object() && record.contains("original_sha256")) {
                const Json& digest = record["original_sha256"];
                // A digest held as a string is logged without JSON quotes, null counts as absent,
                // and any other type is logged as its JSON text.
                const std::string text = digest.is_string() ? digest.get<std::string>()
                                         : digest.is_null() ? std::string()
                                                            : digest.dump();
                if (!text.empty()) {
                    post_log("\n=== 元データSHA-256 ===");
                    post_log(text);
                }
            }
            post_log("メタデータ表示が完了しました。");
        } catch (...) {
            // A failure is told in the log only, with no error box.
            post_log("ERROR: " + message_of(std::current_exception()));
        }
    });
}

}  // namespace quorb
