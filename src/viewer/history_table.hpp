#pragma once
// The viewer's table of the history: one row per record, newest or oldest first, a
// filter, a count, the chain's verdict in words and colour, and export as CSV.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "container/container_health.hpp"
#include "viewer/history_rows.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QWidget;

namespace quorb {

class HistoryTableModel;

class HistoryTable {
  public:
    // Builds the table's widgets into `page`. `save_csv` is asked for a file to write
    // the shown rows to, and returns it, or an empty text when the user cancelled.
    HistoryTable(QWidget* page, std::function<QString()> choose_csv_file,
                 std::function<void(const QString& title, const QString& message)> show_error);
    ~HistoryTable();
    HistoryTable(const HistoryTable&) = delete;
    HistoryTable& operator=(const HistoryTable&) = delete;

    // `receipt_warning`, when not empty, stands under the verdict.
    void show_history(std::vector<HistoryRow> rows, const ChainVerdict& verdict,
                      const QString& receipt_warning = {});
    // The container's error-correction figure under the verdict; empty hides it.
    void show_health(const QString& text, bool good);
    void clear();

    // The shown rows as CSV: a header, then one line per row in the shown order.
    QString csv() const;
    void export_csv();

  private:
    void update_count();

    std::unique_ptr<HistoryTableModel> model_;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* view_ = nullptr;
    QComboBox* order_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLabel* health_ = nullptr;
    QPushButton* export_ = nullptr;
    std::function<QString()> choose_csv_file_;
    std::function<void(const QString&, const QString&)> show_error_;
};

// The figure's line for a container read (or failed on damage).
QString health_line(const ContainerHealth& health, bool record_missing);

// The verdict line: its words, and whether it is good news.
QString verdict_text(const ChainVerdict& verdict, const std::vector<HistoryRow>& rows);

}  // namespace quorb
