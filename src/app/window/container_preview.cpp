/*
 * Works out what a file is as a container and words the result for the window. Reading and wording
 * are separate: the first half fills a summary from the metadata record, then from the history and
 * the receipts, and the second half turns that summary into text without touching the file. The
 * summary's kind is raised step by step as more is read, so a failure on the way leaves the best
 * answer known so far.
 */
#include "app/window/container_preview.hpp"

#include <filesystem>
#include <sstream>

#include "container/container_record.hpp"
#include "desktop/local_time.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/history/receipt_store.hpp"
#include "sealing/history/timestamp.hpp"
#include "sealing/operations/output_naming.hpp"
#include "support/json_text.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

// A member that is absent or not a string reads as empty, so an odd record doesn't spoil the whole
// summary.
std::string text_member(const Json& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Put ahead of a receipt warning and searched for by preview_warns(), so both must use this one
// constant.
const QString kWarningMark = QStringLiteral("\n⚠ ");

std::string receipt_warning_for(const Json& history, const std::filesystem::path& folder) {
    const ReceiptFinding finding = check_with_store(folder, history_facts_from_json(history));
    return is_warning(finding) ? finding_words(finding, ReceiptSource::this_pc) : std::string();
}

}  // namespace

ContainerSummary summarize_container(const std::string& path, const Cancellation& stop,
                                     const std::function<void()>& record_found,
                                     const std::filesystem::path& receipts_folder) {
    ContainerSummary summary;
    const std::filesystem::path file = path_from_utf8(path);
    std::error_code ec;
    // The kind is still `missing` here, so a folder or a path that can't be examined is reported
    // that way too.
    if (!std::filesystem::is_regular_file(file, ec)) return summary;
    bool record = true;
    try {
        (void)read_png_metadata(file);  // only the chunks ahead of the image data
    } catch (const std::exception&) {
        // A container whose record was stripped tells itself by its first pixels.
        record = false;
    }
    if (record) {
        // Set before the history is read: if that read throws, a file with a record stays a
        // container with unreadable history, and one without stays no container.
        summary.kind = ContainerSummary::Kind::unreadable_history;
        if (record_found) record_found();
    } else {
        summary.kind = ContainerSummary::Kind::not_container;
    }
    try {
        std::ostringstream warnings;  // the codec's warning line has no place here
        const ChainRead read = load_chain_section(file, warnings, Progress{{}, stop});
        // The read succeeded, so even a file without a record has proved to be a container; the
        // kind moves on once the history parses as an array.
        summary.kind = ContainerSummary::Kind::unreadable_history;
        summary.health = read.health;
        summary.record_missing = read.container.record_recovered;
        const std::optional<ByteView> section = read.chain.section();
        if (!section) return summary;
        // Decoded leniently here and strictly for the chain check below, so a history with stray
        // bytes can still be counted even where that check refuses it.
        const Json history = parse_json(trim_unicode(decode_utf8_dropping_invalid(*section)));
        if (!history.is_array()) return summary;
        summary.kind = ContainerSummary::Kind::container;
        summary.records = history.size();
        try {
            summary.history_intact =
                Blockchain::from_json(decode_utf8_strict(*section)).is_chain_valid();
        } catch (const std::exception&) {
            summary.history_intact = false;  // what the chain check would refuse
        }
        summary.receipt_warning = receipt_warning_for(history, receipts_folder);
        if (!history.empty() && history.back().is_object()) {
            const Json& last = history.back();
            summary.last_user = text_member(last, "user");
            summary.last_operation = text_member(last, "operation_type");
            // A time that doesn't parse leaves the field unset, and the line then says 日時不明.
            if (const auto when =
                    parse_timestamp(text_member(last, "timestamp"), TimestampSyntax::Viewer)) {
                summary.last_utc_micros = when->utc_micros;
            }
        }
    } catch (const Cancelled&) {
        // Passed on ahead of the general handler, so that a stop is not taken for a damaged
        // history.
        throw;
    } catch (const std::exception&) {
        // A damaged history is said as such; the record alone made it a container.
        if (record) summary.health = health_after_failure(file, Progress{{}, stop});
    }
    return summary;
}

namespace {

// What the figure of a damaged container adds to its line.
QString damage_text(const ContainerSummary& summary) {
    // Both notes can apply at once and are then joined by "、"; with no damage known and the record
    // in place the text stays empty.
    QString text;
    if (summary.health && summary.health->damaged()) {
        text += summary.health->repairable() ? QStringLiteral("損傷あり（修復できます）")
                                             : QStringLiteral("損傷あり（修復できません）");
    }
    if (summary.record_missing) {
        if (!text.isEmpty()) text += QStringLiteral("、");
        text += QStringLiteral("メタデータ記録なし（画素から復元）");
    }
    return text;
}

// Damage gets a line of its own whatever the kind, since a container whose history can't be read
// may still be repairable.
QString with_damage(QString line, const ContainerSummary& summary) {
    const QString damage = damage_text(summary);
    if (damage.isEmpty()) return line;
    return line + QLatin1Char('\n') + damage;
}

QString summary_text(const ContainerSummary& summary) {
    using Kind = ContainerSummary::Kind;
    switch (summary.kind) {
        case Kind::missing:
            return QStringLiteral("ファイルが見つかりません。");
        case Kind::not_container:
            return QStringLiteral("暗号化コンテナではありません（復号できません）。");
        case Kind::unreadable_history:
            return QStringLiteral("暗号化コンテナですが、履歴を読み取れません。");
        case Kind::container:
            break;
    }
    QString line = QStringLiteral("暗号化コンテナ：履歴 %1 件").arg(summary.records) +
                   (summary.history_intact ? QStringLiteral("（整合しています）")
                                           : QStringLiteral("（不整合：改ざん・破損のおそれ）"));
    if (summary.records != 0) {
        const QString when = summary.last_utc_micros ? local_time_text(*summary.last_utc_micros)
                                                     : QStringLiteral("日時不明");
        // All three values go into one arg() call, so a "%1" inside a user name is not taken for a
        // place to fill.
        line += QStringLiteral("、最終操作 %1（%2、%3）")
                    .arg(QString::fromStdString(summary.last_operation),
                         QString::fromStdString(summary.last_user), when);
    }
    if (!summary.receipt_warning.empty()) {
        line += kWarningMark + QString::fromStdString(summary.receipt_warning);
    }
    return line;
}

}  // namespace

QString preview_text(const ContainerSummary& summary) {
    return with_damage(summary_text(summary), summary);
}

QString receipt_help_text() {
    return QStringLiteral(
        "受領証：暗号化・復号・チェーン検証のたびに、この PC は履歴の件数と最新の記録のハッシュ"
        "と日時を覚えます（ファイル名・ユーザー名・メモは覚えません）。あとで読んだ履歴から、見た"
        "記録が消えていたり書き換えられていたりすると、この欄と検証結果で警告します。この PC が"
        "一度も見ていない履歴や、受領証の保存ファイル（receipts.txt）を消した後の履歴は照合"
        "できません。");
}

// Looks for the mark rather than the wording. A damage note alone doesn't count, because it is
// added without the mark.
bool preview_warns(const QString& line) {
    return line.contains(kWarningMark);
}

QString preview_reading_text() {
    return QStringLiteral("暗号化コンテナ：履歴を読み込み中…");
}

bool wants_preview(const QString& path) {
    // Any letter case: the line tells what a file is, even one the window won't unseal.
    return is_container_name(path.trimmed().toStdString(), LetterCase::ignored);
}

}  // namespace quorb
