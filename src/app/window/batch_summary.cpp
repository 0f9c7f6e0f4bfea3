/*
 * Boils the items of a batch down to the counts, sentences and sorted list that its closing box
 * shows. One pass over the items both counts their states and puts each line into one of four
 * groups, which are then joined in order of urgency. Names are shortened against the deepest
 * folder the inputs share, and that same folder is the one offered for opening.
 */
#include "app/window/batch_summary.hpp"

#include <QDir>
#include <QStringList>
#include <filesystem>

#include "app/window/batch_model.hpp"
#include "app/window/window_text.hpp"
#include "desktop/plain_text.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
// Starts from the first file's folder and keeps, for each further one, only the leading parts both
// have: /a/b/c and /a/b/d leave /a/b. Comparing whole parts rather than characters keeps /a/bc
// from matching /a/b. No items, or no shared start, give an empty path.
fs::path common_folder(const std::vector<BatchItem>& items) {
    fs::path common;
    bool first = true;
    for (const BatchItem& item : items) {
        const fs::path folder = item.input.parent_path();
        // A flag is needed because an empty `common` may also mean that earlier folders shared
        // nothing, and it must then stay empty.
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

QString item_name(const BatchItem& item, const fs::path& base) {
    const fs::path relative = item.input.lexically_relative(base);
    // Outside `base`, or where no relative path can be formed, the bare file name is used.
    const bool below = !relative.empty() && *relative.begin() != "..";
    return from_utf8(path_to_utf8(below ? relative : item.input.filename()));
}

BatchSummary summarize_batch(BatchAction action, const std::vector<BatchItem>& items,
                             bool deletes_originals) {
    BatchSummary summary;
    summary.action = action;
    summary.deletes_originals = deletes_originals;
    // What needs a look comes first: failures, then skipped and stopped files, then the rest.
    QStringList lines[4];
    const fs::path base = common_folder(items);
    for (const BatchItem& item : items) {
        int group = 3;
        switch (item.state) {
            case ItemState::done:
                ++summary.done;
                break;
            case ItemState::skipped:
                ++summary.skipped;
                group = 1;
                break;
            case ItemState::failed:
                ++summary.failed;
                group = 0;
                break;
            // Files not reached or not finished when the summary is made count as stopped too.
            case ItemState::cancelled:
            case ItemState::waiting:
            case ItemState::running:
                ++summary.cancelled;
                group = 2;
                break;
        }
        if (item.original_deleted) ++summary.originals_deleted;
        // Control and direction characters made visible, so that no name reads reversed.
        QString line =
            visible_text(item_name(item, base)) + QStringLiteral("\t") + state_text(item.state);
        if (!item.note.isEmpty()) line += QStringLiteral("\t") + visible_text(item.note);
        lines[group] << line;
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
    // An unseal leaves this sentence empty, and the dialog then adds no label for it.
    if (action == BatchAction::seal) {
        summary.deletion =
            deletes_originals
                ? QStringLiteral(
                      "元のファイル %1 "
                      "件を削除しました（それぞれ、コンテナを読み戻して確かめたうえで）。")
                      .arg(summary.originals_deleted)
                : QStringLiteral("元のファイルは削除していません（設定で無効）。");
    }
    summary.list = (lines[0] + lines[1] + lines[2] + lines[3]).join(QLatin1Char('\n'));
    summary.folder = QDir::toNativeSeparators(from_utf8(path_to_utf8(base)));
    return summary;
}

}  // namespace quorb
