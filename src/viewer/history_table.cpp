/*
 * Shows a history as a table with a verdict line, a health line, a filter and a CSV export. The
 * model holds the rows in ascending time order and turns them round on access; a proxy above it
 * filters without sorting, and the view, the count and the export read through that proxy. After a
 * change of rows or filter, update_count must run, as it also switches the export button. The
 * widgets belong to the page, which must outlive this object because the destructor still uses
 * them.
 */
#include "viewer/history_table.hpp"

#include <QAbstractTableModel>
#include <QBoxLayout>
#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "desktop/history_check_help.hpp"
#include "desktop/local_time.hpp"
#include "desktop/plain_text.hpp"
#include "viewer/history_csv.hpp"

namespace quorb {

namespace {

// The values are the model's column numbers, and COLUMNS is their count. csv() lists its fields by
// hand in this same order, so a new column has to be added there too.
enum Column { TIME, USER, OPERATION, MEMO, HASH, COLUMNS };

QString column_title(int column) {
    switch (column) {
        case TIME:
            return QStringLiteral("日時");
        case USER:
            return QStringLiteral("ユーザー");
        case OPERATION:
            return QStringLiteral("操作");
        case MEMO:
            return QStringLiteral("メモ");
        default:
            return QStringLiteral("ハッシュ");
    }
}

QString time_text(const HistoryRow& row) {
    return row.utc_micros ? local_time_text(*row.utc_micros)
                          : QString::fromStdString(row.timestamp_text);
}

QString u(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor GOOD(0x1a, 0x7f, 0x37);
const QColor BAD(0xb4, 0x23, 0x18);

}  // namespace

// Rows in time order, newest or oldest first. The model turns the order itself: a
// proxy sorting 100,000 rows would stop the window for a good while.
class HistoryTableModel : public QAbstractTableModel {
  public:
    // `broken` is a position in the chain, not a row of the table, so it stays right in either
    // order.
    void reset(std::vector<HistoryRow> rows, std::optional<std::size_t> broken) {
        beginResetModel();
        rows_ = std::move(rows);
        broken_ = broken;
        endResetModel();
    }
    const std::vector<HistoryRow>& rows() const { return rows_; }
    void set_newest_first(bool newest_first) {
        // Every row changes its record when the order turns, so the view is told to read
        // everything again.
        beginResetModel();
        newest_first_ = newest_first;
        endResetModel();
    }
    // The record shown in `row`.
    const HistoryRow& at(int row) const {
        const auto i = static_cast<std::size_t>(row);
        // With five records shown newest first, row 0 reads rows_[4] and row 4 reads rows_[0]. The
        // checked access throws for a row outside the table.
        return rows_.at(newest_first_ ? rows_.size() - 1 - i : i);
    }

    int rowCount(const QModelIndex& parent) const override {
        // A valid parent means a cell, and cells of a flat table have no rows beneath them.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : COLUMNS;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return column_title(section);
        return {};
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const HistoryRow& row = at(index.row());
        // The cell shows only the start of the hash; the tooltip gives it whole.
        if (role == Qt::ToolTipRole && index.column() == HASH) return plain_tool_tip(u(row.hash));
        if (role == Qt::ForegroundRole && broken_ && row.stored_index == *broken_) {
            return QBrush(BAD);
        }
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
            case TIME:
                return visible_text(time_text(row));
            case USER:
                return visible_text(u(row.user));
            case OPERATION:
                return visible_text(u(row.operation));
            case MEMO:
                return visible_text(u(row.memo));
            default:
                return visible_text(u(row.hash.substr(0, 12)));  // enough to tell records apart
        }
    }

  private:
    std::vector<HistoryRow> rows_;
    std::optional<std::size_t> broken_;
    bool newest_first_ = true;
};

QString verdict_text(const ChainVerdict& verdict, const std::vector<HistoryRow>& rows) {
    switch (verdict.state) {
        case ChainVerdict::State::intact:
            return QStringLiteral("チェーン検証：正常（すべての記録がつながっています）");
        case ChainVerdict::State::unreadable:
            return QStringLiteral("チェーン検証：検証できません（記録の形式が正しくありません）");
        case ChainVerdict::State::broken:
            break;
    }
    // Positions count from 0 and the text from 1, so a broken_index of 2 reads as record 3. If no
    // row has that position, the number stands alone.
    QString which = QStringLiteral("%1 番目の記録").arg(verdict.broken_index + 1);
    for (const HistoryRow& row : rows) {
        if (row.stored_index == verdict.broken_index) {
            // Both texts go in with a single arg call, so a "%2" inside a stored text is not taken
            // for a placeholder.
            which += QStringLiteral("（%1、%2）").arg(time_text(row), u(row.user));
        }
    }
    return QStringLiteral("チェーン検証：エラー ― %1 でつながりが切れています").arg(which);
}

HistoryTable::HistoryTable(QWidget* page, std::function<QString()> choose_csv_file,
                           std::function<void(const QString&, const QString&)> show_error)
    : model_(std::make_unique<HistoryTableModel>()),
      choose_csv_file_(std::move(choose_csv_file)),
      show_error_(std::move(show_error)) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 8, 0, 0);
    verdict_ = new QLabel(page);
    // The verdict can carry a stored user name, which must not be read as markup.
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setObjectName(QStringLiteral("chain_verdict"));
    verdict_->setToolTip(history_check_help());
    QFont bold = verdict_->font();
    bold.setBold(true);
    verdict_->setFont(bold);
    layout->addWidget(verdict_);
    health_ = new QLabel(page);
    health_->setObjectName(QStringLiteral("container_health"));
    health_->setTextFormat(Qt::PlainText);
    health_->setWordWrap(true);
    health_->hide();
    layout->addWidget(health_);

    auto* tools = new QHBoxLayout;
    order_ = new QComboBox(page);
    order_->setObjectName(QStringLiteral("order"));
    // The newest-first entry must stay at index 0: the handler below tests for that index, and the
    // model starts in that order.
    order_->addItems({QStringLiteral("新しい順"), QStringLiteral("古い順")});
    order_->setAccessibleName(QStringLiteral("並び順"));
    filter_ = new QLineEdit(page);
    filter_->setObjectName(QStringLiteral("filter"));
    filter_->setPlaceholderText(QStringLiteral("ユーザー名・メモなどで絞り込み"));
    filter_->setAccessibleName(QStringLiteral("絞り込み"));
    filter_->setClearButtonEnabled(true);
    count_ = new QLabel(page);
    count_->setObjectName(QStringLiteral("record_count"));
    export_ = new QPushButton(QStringLiteral("CSV出力"), page);
    export_->setObjectName(QStringLiteral("export_button"));
    tools->addWidget(order_);
    tools->addWidget(filter_, 1);
    tools->addWidget(count_);
    tools->addWidget(export_);
    layout->addLayout(tools);

    proxy_ = new QSortFilterProxyModel(page);
    proxy_->setSourceModel(model_.get());
    // Column -1 makes the filter search all columns. It matches the displayed text, so a hash is
    // found only by the characters its cell shows.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view_ = new QTableView(page);
    view_->setObjectName(QStringLiteral("history_table"));
    view_->setModel(proxy_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setTabKeyNavigation(false);
    view_->verticalHeader()->hide();
    // Fixed widths: measuring 100,000 rows for their contents would take seconds.
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(TIME, 210);
    view_->setColumnWidth(USER, 110);
    view_->setColumnWidth(OPERATION, 80);
    view_->setColumnWidth(MEMO, 200);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(view_, 1);

    QObject::connect(order_, &QComboBox::currentIndexChanged, page,
                     [this](int index) { model_->set_newest_first(index == 0); });
    QObject::connect(filter_, &QLineEdit::textChanged, page, [this](const QString& text) {
        // The filter is set before the count is taken, since the count asks the proxy how many
        // rows are left.
        proxy_->setFilterFixedString(text);
        update_count();
    });
    QObject::connect(export_, &QPushButton::clicked, page, [this] { export_csv(); });
    // Comes last because it uses the labels, the button, the model and the proxy made above.
    clear();
}

HistoryTable::~HistoryTable() {
    // The model belongs to this object but the view and the proxy to the page, so both let go of
    // it while it still exists.
    view_->setModel(nullptr);
    proxy_->setSourceModel(nullptr);
}

void HistoryTable::show_history(std::vector<HistoryRow> rows, const ChainVerdict& verdict,
                                const QString& receipt_warning) {
    const bool good = verdict.state == ChainVerdict::State::intact && receipt_warning.isEmpty();
    // The verdict text looks up the broken record in `rows`, so it must be made before the rows
    // are moved into the model.
    set_plain_text(*verdict_, receipt_warning.isEmpty() ? verdict_text(verdict, rows)
                                                        : verdict_text(verdict, rows) +
                                                              QLatin1Char('\n') + receipt_warning);
    verdict_->setStyleSheet(QStringLiteral("color: %1;").arg((good ? GOOD : BAD).name()));
    // Passed on only for a broken chain: in the other states broken_index is 0, which would colour
    // the first record as broken.
    const std::optional<std::size_t> broken = verdict.state == ChainVerdict::State::broken
                                                  ? std::optional(verdict.broken_index)
                                                  : std::nullopt;
    model_->reset(std::move(rows), broken);
    // The filter text stays in force, so a newly shown history may have fewer visible rows than
    // records.
    update_count();
}

void HistoryTable::show_health(const QString& text, bool good) {
    health_->setText(text);
    health_->setStyleSheet(QStringLiteral("color: %1;").arg((good ? GOOD : BAD).name()));
    // An empty text hides the line, which is how clear() removes it.
    health_->setVisible(!text.isEmpty());
}

QString health_line(const ContainerHealth& health, bool record_missing) {
    QString line = QStringLiteral("誤り訂正：%1").arg(QString::fromStdString(health_text(health)));
    if (health.repairable()) line += QStringLiteral("（修復できます）");
    if (record_missing) line += QStringLiteral("　メタデータ記録なし（画素から復元）");
    return line;
}

void HistoryTable::clear() {
    // Only the history goes; the chosen order and the filter text remain for the next one.
    model_->reset({}, std::nullopt);
    verdict_->clear();
    show_health({}, true);
    update_count();
}

void HistoryTable::update_count() {
    const int all = model_->rowCount({});
    const int shown = proxy_->rowCount();
    // With 120 records of which 7 match the filter, both numbers are shown; when nothing is
    // filtered out, only the total is.
    count_->setText(shown == all ? QStringLiteral("%1 件").arg(all)
                                 : QStringLiteral("%1 件中 %2 件").arg(all).arg(shown));
    export_->setEnabled(shown > 0);
}

QString HistoryTable::csv() const {
    QString text;
    QStringList header;
    for (int c = 0; c < COLUMNS; ++c) header << column_title(c);
    text += header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    // The export follows the screen, holding just the rows that pass the filter, in the chosen
    // order. Hashes are written whole, and csv_field does the escaping in place of the cells'
    // visible_text.
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        // Two mappings lead to the record: the proxy gives the model's row, and at() applies the
        // order. With ten records newest first and model rows 2 and 5 left by the filter, r = 1
        // maps to row 5, which is rows_[4].
        const HistoryRow& row = model_->at(proxy_->mapToSource(proxy_->index(r, 0)).row());
        const QStringList fields = {time_text(row), u(row.user), u(row.operation), u(row.memo),
                                    u(row.hash)};
        QStringList quoted;
        for (const QString& field : fields) quoted << csv_field(field);
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text;
}

void HistoryTable::export_csv() {
    const QString chosen = choose_csv_file_();
    // An empty path means no file was chosen, so nothing is written and no error is shown.
    if (chosen.isEmpty()) return;
    const QString path = with_csv_suffix(chosen);
    // A byte-order mark, so that spreadsheet programs on Windows read the text as UTF-8.
    QSaveFile file(path);
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + csv().toUtf8();
    // QSaveFile puts the new content in place only at commit. If opening or writing fails, commit
    // is not reached and a file already at that path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        show_error_(QStringLiteral("書き込みエラー"),
                    QStringLiteral("%1 に書き込めません: %2").arg(path, file.errorString()));
    }
}

}  // namespace quorb
