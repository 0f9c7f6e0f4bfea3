/*
 * Presents the items of a batch as a table, one row each, through Qt's item model interface. The
 * model keeps the items but no cell contents: `data` works these out on each request, using a
 * snapshot of the task's progress while an item runs. Views therefore have to be told when
 * something changes, which `reset` does for the whole list, `changed` for one row and
 * `refresh_running` for the moving cells of running rows.
 */
#include "app/window/batch_model.hpp"

#include "app/window/batch_summary.hpp"
#include "app/window/task_progress.hpp"
#include "app/window/task_row.hpp"
#include "app/window/window_text.hpp"
#include "desktop/plain_text.hpp"
#include "support/paths.hpp"

namespace quorb {

QString state_text(ItemState state) {
    switch (state) {
        case ItemState::waiting:
            return QStringLiteral("待機中");
        case ItemState::running:
            return QStringLiteral("実行中");
        case ItemState::done:
            return QStringLiteral("完了");
        case ItemState::skipped:
            return QStringLiteral("スキップ");
        case ItemState::failed:
            return QStringLiteral("失敗");
        case ItemState::cancelled:
            return QStringLiteral("中止");
    }
    // Reached only by a value not listed above. Without a default case, compilers can warn when a
    // new state is left out of the switch.
    return {};
}

void BatchModel::reset(std::vector<BatchItem> items) {
    // The items and their common folder are replaced together between the begin and end calls, so
    // views drop their old indexes and do not pair new items with the old folder.
    beginResetModel();
    items_ = std::move(items);
    base_ = common_folder(items_);
    endResetModel();
}

void BatchModel::changed(std::size_t row) {
    const int r = static_cast<int>(row);
    // Both corners belong to the range, hence `columns - 1` for the last cell of the row.
    emit dataChanged(index(r, 0), index(r, columns - 1));
}

void BatchModel::refresh_running() {
    for (std::size_t row = 0; row < items_.size(); ++row) {
        if (items_[row].state != ItemState::running) continue;
        const int r = static_cast<int>(row);
        // The range runs from the first corner to the second, so progress_column has to stay
        // before stop_column.
        emit dataChanged(index(r, progress_column), index(r, stop_column));
    }
}

int BatchModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children; returning the item count
    // for it would describe a tree.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int BatchModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant BatchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const BatchItem& item = items_[static_cast<std::size_t>(index.row())];
    const bool running = item.state == ItemState::running && item.progress;
    // One snapshot serves the whole call, so the fraction, size and seconds behind a percentage
    // belong together. An item without a progress object gets an empty one and is treated as not
    // running.
    const auto snapshot = running ? item.progress->snapshot() : TaskProgress::Snapshot{};
    // Item views draw their texts as plain text, whatever a file name holds.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case file_column:
                return role == Qt::ToolTipRole ? plain_tool_tip(from_utf8(path_to_utf8(item.input)))
                                               : visible_text(item_name(item, base_));
            case state_column:
                return state_text(item.state);
            case progress_column:
                // The tool tip is available as soon as the item runs, while the percentage waits
                // until the task has started.
                if (!running) return {};
                if (role == Qt::ToolTipRole) return task_detail_text(snapshot);
                if (!snapshot.started) return {};
                return QStringLiteral("%1%").arg(
                    progress_figures(snapshot.fraction, snapshot.size, snapshot.seconds).percent);
            case note_column:
                return role == Qt::ToolTipRole ? plain_tool_tip(item.note)
                                               : visible_text(item.note);
            case stop_column:
                return role == Qt::DisplayRole ? QStringLiteral("中止") : QVariant();
            default:
                return {};
        }
    }
    if (role == FractionRole && index.column() == progress_column) {
        // A finished item reports 1.0 without needing its progress object. The -1.0 below lies
        // outside the range of fractions and marks rows that have none, such as waiting or failed
        // ones.
        if (item.state == ItemState::done) return 1.0;
        if (running && snapshot.started) return snapshot.fraction;
        return -1.0;
    }
    if (role == StoppableRole && index.column() == stop_column) {
        // A waiting item has no task to ask and can always be stopped. A running one can be
        // stopped only while its task allows it and no stop has been requested yet.
        if (item.state == ItemState::waiting) return true;
        return running && snapshot.stoppable && !snapshot.stop_requested;
    }
    return {};
}

QVariant BatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case file_column:
            return QStringLiteral("ファイル");
        case state_column:
            return QStringLiteral("状態");
        case progress_column:
            return QStringLiteral("進捗");
        case note_column:
            return QStringLiteral("結果");
        // The stop column ends up here and has no heading.
        default:
            return {};
    }
}

}  // namespace quorb
