#pragma once
// The rows of a batch: one per file, with its name, its state, its progress, what came
// of it and a stop button, for the queue's table.
#include <QAbstractTableModel>
#include <vector>

#include "app/window/batch_plan.hpp"

namespace quorb {

class BatchModel : public QAbstractTableModel {
  public:
    enum Column { file_column, state_column, progress_column, note_column, stop_column, columns };
    // The fraction done, 0 to 1, of the progress column; -1 while it is not known.
    static constexpr int FractionRole = Qt::UserRole + 1;
    // Whether the stop column offers a stop.
    static constexpr int StoppableRole = Qt::UserRole + 2;

    explicit BatchModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void reset(std::vector<BatchItem> items);
    const std::vector<BatchItem>& items() const { return items_; }
    BatchItem& item(std::size_t row) { return items_[row]; }
    // Tells the views that the row changed.
    void changed(std::size_t row);
    // Redraws the progress of the running rows.
    void refresh_running();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<BatchItem> items_;
    std::filesystem::path base_;  // the folder that holds them all
};

// "待機中", "実行中", "完了", "スキップ", "失敗", "中止".
QString state_text(ItemState state);

}  // namespace quorb
