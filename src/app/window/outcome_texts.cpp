/*
 * Turns the facts of a seal or unseal into the Japanese text the window shows, without touching a
 * widget or a file. Before a seal, a container's summary becomes a question; afterwards, the
 * notices are folded in one pass into a box whose flag, title and text depend on which kinds
 * occurred. UTF-8 strings are converted to QString on the way, and nothing is kept between calls.
 */
#include "app/window/outcome_texts.hpp"

#include <QDir>

#include "app/window/window_text.hpp"
#include "desktop/local_time.hpp"

namespace quorb {
namespace {

// For display only: on Windows "C:/a/b.png" reads "C:\a\b.png".
QString shown_path(const std::string& path) {
    return QDir::toNativeSeparators(from_utf8(path));
}

}  // namespace

QString reseal_question_title() {
    return QStringLiteral("暗号化済みの内容の置き換え");
}

QString reseal_question_text(const QString& container, const ContainerSummary& summary) {
    // With 0 records the text stops at the count, since there is no last operation to name.
    QString held = QStringLiteral("履歴 %1 件").arg(summary.records);
    if (summary.records > 0) {
        // The time is optional, so it is tested before it is read; without one the user and
        // operation still appear.
        const QString when = summary.last_utc_micros ? local_time_text(*summary.last_utc_micros)
                                                     : QStringLiteral("日時不明");
        held += QStringLiteral("、最終操作 %1（%2、%3）")
                    .arg(from_utf8(summary.last_operation), from_utf8(summary.last_user), when);
    }
    // One arg call fills both places in a single pass, so a "%2" inside the path stays as it is.
    return QStringLiteral(
               "%1 には暗号化されたファイルがすでに入っています（%2）。\n\n"
               "暗号化すると、いま入っている暗号化済みの内容は新しいファイルで置き換えられ、"
               "元に戻せません（履歴は引き継がれます）。\n\n置き換えますか？")
        .arg(QDir::toNativeSeparators(container), held);
}

// Notices keep their order, one paragraph each, and one warning kind is enough to make the whole
// box a warning. For example, content_replaced followed by original_kept gives a warning box with
// three paragraphs: the completion sentence and two lines.
OutcomeBox outcome_box(const std::vector<OperationNotice>& notices) {
    OutcomeBox box{false, QStringLiteral("完了"), QStringLiteral("処理が完了しました。")};
    QStringList lines;
    bool repaired = false;
    for (const OperationNotice& notice : notices) {
        const QString path = shown_path(notice.path);
        switch (notice.kind) {
            case NoticeKind::original_deleted:
                lines << QStringLiteral(
                             "元のファイル %1 は、コンテナを読み戻して確かめたうえで削除しました。")
                             .arg(path);
                break;
            case NoticeKind::original_kept:
                box.warning = true;
                lines << QStringLiteral(
                             "元のファイル %1 は削除できなかったため、残っています。理由: %2")
                             .arg(path, from_utf8(notice.reason));
                break;
            case NoticeKind::content_replaced:
                lines << QStringLiteral(
                             "%1 の以前の暗号化済みの内容を置き換えました（履歴 %2 "
                             "件は引き継いでいます）。")
                             .arg(path)
                             .arg(notice.records);
                break;
            case NoticeKind::history_broken:
                box.warning = true;
                lines << QStringLiteral(
                             "%1 の履歴（ブロックチェーン）は壊れています（改ざんまたは破損の"
                             "おそれがあります）。処理はそのまま続けました。")
                             .arg(path);
                break;
            case NoticeKind::receipt_mismatch:
                box.warning = true;
                lines << QStringLiteral("%1 の履歴は、この PC が以前に見た履歴と合いません。%2")
                             .arg(path, from_utf8(notice.reason));
                break;
            // Sets both flags, because the title below looks at `repaired` only inside the warning
            // branch.
            case NoticeKind::container_repaired:
                box.warning = true;
                repaired = true;
                lines << QStringLiteral(
                             "%1 は破損していましたが、誤り訂正データで修復して読み取りました。"
                             "復元したファイルは暗号の検証を通っており、封印したときのとおりです。"
                             "コンテナは修復した状態で書き直しました。保存先のディスクが傷んで"
                             "いるおそれがあるため、コンテナの新しいコピーを別の場所に"
                             "保存することをおすすめします。")
                             .arg(path);
                break;
            // Stays an ordinary completion, unlike container_repaired: neither flag is set.
            case NoticeKind::container_rewritten:
                lines << QStringLiteral(
                             "%1 の損傷を誤り訂正データで修復し、コンテナを書き直しました"
                             "（履歴はそのまま、記録は追加していません）。修復した内容: %2")
                             .arg(path, from_utf8(notice.reason));
                break;
        }
    }
    // A repair outranks other warnings in the title: history_broken together with
    // container_repaired is titled as a repair, while the text still holds both.
    if (box.warning) {
        box.title = repaired ? QStringLiteral("修復して完了しました")
                             : QStringLiteral("完了（注意があります）");
    }
    if (!lines.isEmpty()) box.text += QStringLiteral("\n\n") + lines.join(QStringLiteral("\n\n"));
    return box;
}

}  // namespace quorb
