#include "app/window/batch_summary.hpp"

#include <QDir>
#include <QStringList>
#include <filesystem>

#include "app/window/batch_model.hpp"
#include "app/window/window_text.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// The deepest folder that holds every file of the batch.
fs::path common_folder(const std::vector<BatchItem>& items) {
    fs::path common;
    bool first = true;
    for (const BatchItem& item : items) {
        const fs::path folder = item.input.parent_path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        fs::path shared;
        auto a = common.begin();
        auto b = folder.begin();
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common;
}

}  // namespace

BatchSummary summarize_batch(BatchAction action, const std::vector<BatchItem>& items,
                             bool deletes_originals) {
    BatchSummary summary;
    summary.action = action;
    summary.deletes_originals = deletes_originals;
    QStringList lines;
    for (const BatchItem& item : items) {
        switch (item.state) {
            case ItemState::done:
                ++summary.done;
                break;
            case ItemState::skipped:
                ++summary.skipped;
                break;
            case ItemState::failed:
                ++summary.failed;
                break;
            case ItemState::cancelled:
            case ItemState::waiting:
            case ItemState::running:
                ++summary.cancelled;
                break;
        }
        if (item.original_deleted) ++summary.originals_deleted;
        QString line = from_utf8(path_to_utf8(item.input.filename())) + QStringLiteral("\t") +
                       state_text(item.state);
        if (!item.note.isEmpty()) line += QStringLiteral("\t") + item.note;
        lines << line;
    }
    const QString verb =
        action == BatchAction::seal ? QStringLiteral("暗号化") : QStringLiteral("復号");
    summary.headline = QStringLiteral("%1 件を%2、%3 件をスキップ、%4 件が失敗")
                           .arg(summary.done)
                           .arg(verb)
                           .arg(summary.skipped)
                           .arg(summary.failed);
    if (summary.cancelled > 0) {
        summary.headline += QStringLiteral("、%1 件を中止").arg(summary.cancelled);
    }
    if (action == BatchAction::seal) {
        summary.deletion =
            deletes_originals
                ? QStringLiteral(
                      "元のファイル %1 件を削除しました（それぞれのコンテナが書き込まれた後）。")
                      .arg(summary.originals_deleted)
                : QStringLiteral("元のファイルは削除していません（設定で無効）。");
    }
    summary.list = lines.join(QLatin1Char('\n'));
    summary.folder = QDir::toNativeSeparators(from_utf8(path_to_utf8(common_folder(items))));
    return summary;
}

}  // namespace quorb
