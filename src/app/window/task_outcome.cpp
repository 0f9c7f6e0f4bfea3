/*
 * Supplies the title and the sentence of the warning shown when a task ran to its end without
 * fully doing its job.
 */
#include "app/window/task_outcome.hpp"

namespace quorb {

QString shortfall_title() {
    return QStringLiteral("警告");
}

QString shortfall_text(TaskOutcome outcome, const QString& file_name) {
    // There is no default label, so a compiler that checks enum switches can point out an outcome
    // added without a sentence.
    switch (outcome) {
        case TaskOutcome::memo_refused:
            return QStringLiteral(
                       "メモにパスワードが含まれているため、%1 "
                       "を暗号化しませんでした。")
                .arg(file_name);
        case TaskOutcome::history_broken:
            return QStringLiteral("%1 の履歴（ブロックチェーン）にエラーが見つかりました。")
                .arg(file_name);
        case TaskOutcome::nothing_restored:
            return QStringLiteral("上書きを取りやめたため、%1 からは何も復元していません。")
                .arg(file_name);
        case TaskOutcome::content_kept:
            return QStringLiteral(
                       "置き換えを取りやめたため、%1 を暗号化しませんでした。"
                       "コンテナもファイルもそのままです。")
                .arg(file_name);
        case TaskOutcome::restored_unrecorded:
            return QStringLiteral(
                       "%1 からファイルを復元しましたが、履歴に記録できませんでした。"
                       "コンテナは元のままです（詳細はログを参照）。")
                .arg(file_name);
        case TaskOutcome::done:
            // Nothing to warn about: this case leaves the switch and gets the empty string below.
            break;
    }
    return {};
}

}  // namespace quorb
