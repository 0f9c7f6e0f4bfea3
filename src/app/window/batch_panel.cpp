/*
 * Shows the rows of a batch in a table, with a line of counts above it and one button that stops
 * the batch while it runs and closes the panel afterwards. The panel decides nothing about an
 * item: a click in the stop column, the Delete key and the button all end in the hooks given to
 * the constructor. Results come back through the model, whose signals rewrite the counts. Between
 * set_running(true) and set_running(false) a timer redraws progress and keeps the first running
 * row in view, until the user scrolls.
 */
#include "app/window/batch_panel.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <chrono>

#include "app/window/batch_model.hpp"
#include "app/window/window_style.hpp"

namespace quorb {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(200);
constexpr int kBarSteps = 1000;

// Draws the progress column as a bar and the stop column as a button, and turns a
// click on that button into a stop of its row.
class BatchDelegate : public QStyledItemDelegate {
  public:
    // setItemDelegate does not take ownership, so the parent given here is what deletes the
    // delegate.
    BatchDelegate(std::function<void(std::size_t)> cancel, QObject* parent)
        : QStyledItemDelegate(parent), cancel_(std::move(cancel)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        if (index.column() == BatchModel::progress_column) {
            const double fraction = index.data(BatchModel::FractionRole).toDouble();
            // An unknown fraction (-1) without text is drawn as a plain cell. With text it goes on
            // to the bar, where the clamp to 0 leaves the bar empty behind the text.
            if (fraction < 0 && index.data().toString().isEmpty()) {
                QStyledItemDelegate::paint(painter, option, index);
                return;
            }
            QStyleOptionProgressBar bar;
            bar.rect = option.rect.adjusted(2, 3, -2, -3);
            bar.minimum = 0;
            bar.maximum = kBarSteps;
            bar.progress = static_cast<int>(std::max(fraction, 0.0) * kBarSteps);
            bar.text = index.data().toString();
            bar.textVisible = !bar.text.isEmpty();
            bar.state = option.state | QStyle::State_Horizontal;
            style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
            return;
        }
        if (index.column() == BatchModel::stop_column) {
            // Returning before anything is drawn leaves the cell blank, so a row that cannot be
            // stopped shows no button.
            if (!index.data(BatchModel::StoppableRole).toBool()) return;
            QStyleOptionButton button;
            button.rect = option.rect.adjusted(2, 2, -2, -2);
            button.text = index.data().toString();
            // This is a picture of a button, with no widget behind it; editorEvent below supplies
            // the click.
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // The test of StoppableRole matches the one in paint, so a click on a cell without a
        // button stops nothing. The view passes mouse events here even though its edit triggers
        // are off.
        if (index.column() == BatchModel::stop_column &&
            event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            index.data(BatchModel::StoppableRole).toBool()) {
            cancel_(static_cast<std::size_t>(index.row()));
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

  private:
    std::function<void(std::size_t)> cancel_;
};

// The Delete key stops the selected rows, for keyboard users.
class StopOnDelete : public QObject {
  public:
    // The table is the parent, so the filter lives exactly as long as the table it watches.
    StopOnDelete(QTableView* table, std::function<void(std::size_t)> cancel)
        : QObject(table), table_(table), cancel_(std::move(cancel)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // selectedRows returns a list of its own, so the loop is not disturbed if a cancel
            // changes the selection. Rows are passed on whatever their state; BatchQueue::cancel
            // ignores those that have ended.
            for (const QModelIndex& row : table_->selectionModel()->selectedRows()) {
                cancel_(static_cast<std::size_t>(row.row()));
            }
            // The key is consumed even when no row is selected, so the table does not see it.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QTableView* table_;
    std::function<void(std::size_t)> cancel_;
};

}  // namespace

// Whatever is neither waiting nor running counts as ended, including rows the plan skipped before
// the batch began. With one row done, one skipped, two running and one waiting, the text says 2 of
// 5 ended and 2 running.
QString batch_counts_text(const BatchModel& model) {
    std::size_t ended = 0;
    std::size_t running = 0;
    for (const BatchItem& item : model.items()) {
        if (item.state == ItemState::running) ++running;
        if (item.state != ItemState::running && item.state != ItemState::waiting) ++ended;
    }
    QString text = QStringLiteral("%1 件中 %2 件が終了").arg(model.items().size()).arg(ended);
    if (running > 0) text += QStringLiteral("（実行中 %1 件）").arg(running);
    return text;
}

// The model is held by reference and must outlive the panel. The timer is created here but stands
// still, and the counts stay blank, until set_running or a signal of the model.
BatchPanel::BatchPanel(BatchModel& model, Hooks hooks, QWidget* parent)
    : QFrame(parent), model_(model), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("batch_panel"));
    set_named_style(*this, "Card.TFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);

    auto* top = new QHBoxLayout;
    counts_ = new QLabel(this);
    counts_->setObjectName(QStringLiteral("batch_counts"));
    counts_->setTextFormat(Qt::PlainText);
    set_named_style(*counts_, "Field.TLabel");
    button_ = new QPushButton(QStringLiteral("すべて中止"), this);
    button_->setObjectName(QStringLiteral("batch_cancel_all"));
    // In a dialog, an auto-default button could be pressed by Enter; this one stops the whole
    // batch, so it opts out.
    button_->setAutoDefault(false);
    top->addWidget(counts_, 1);
    top->addWidget(button_);
    layout->addLayout(top);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("batch_table"));
    table_->setModel(&model_);
    // The delegate and the key filter get copies of this one lambda, so mouse and keyboard take
    // the same path. An unset hook makes both do nothing.
    auto cancel = [this](std::size_t row) {
        if (hooks_.cancel) hooks_.cancel(row);
    };
    table_->setItemDelegate(new BatchDelegate(cancel, table_));
    table_->installEventFilter(new StopOnDelete(table_, cancel));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(24);
    // Room for five rows of 24 pixels and another 24 for the header, 144 in total.
    table_->setMinimumHeight(24 * 5 + 24);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(BatchModel::file_column, QHeaderView::Interactive);
    header->setSectionResizeMode(BatchModel::note_column, QHeaderView::Stretch);
    table_->setColumnWidth(BatchModel::file_column, 150);
    table_->setColumnWidth(BatchModel::state_column, 60);
    table_->setColumnWidth(BatchModel::progress_column, 80);
    table_->setColumnWidth(BatchModel::stop_column, 52);
    header->setSectionResizeMode(BatchModel::stop_column, QHeaderView::Fixed);
    layout->addWidget(table_, 1);
    // Only the user's own scrolling triggers an action; the table's own moves do not.
    QObject::connect(table_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
                     [this] { following_ = false; });

    // The counts follow every row that changes; the timer redraws progress alone.
    QObject::connect(&model_, &QAbstractItemModel::dataChanged, counts_,
                     [this] { counts_->setText(batch_counts_text(model_)); });
    // A reset of the model does not emit dataChanged, so the counts need this second connection to
    // follow a new list.
    QObject::connect(&model_, &QAbstractItemModel::modelReset, counts_,
                     [this] { counts_->setText(batch_counts_text(model_)); });
    timer_ = new QTimer(this);
    timer_->setInterval(kRefresh);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    // running_ is read at the moment of the click, so one connection serves both meanings of the
    // button.
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        if (running_) {
            if (hooks_.cancel_all) hooks_.cancel_all();
        } else if (hooks_.close) {
            hooks_.close();
        }
    });
}

// Scrolls to the first running row in list order: with rows 7 and 9 running, row 7 goes to the
// top, as far as the scroll range allows. With none running the table stays where it is.
void BatchPanel::refresh() {
    model_.refresh_running();
    if (!following_) return;
    const auto& items = model_.items();
    for (std::size_t row = 0; row < items.size(); ++row) {
        if (items[row].state == ItemState::running) {
            table_->scrollTo(model_.index(static_cast<int>(row), 0),
                             QAbstractItemView::PositionAtTop);
            break;
        }
    }
}

void BatchPanel::set_running(bool running) {
    running_ = running;
    // A new run follows its rows again even if the user scrolled during the last one.
    if (running) following_ = true;
    button_->setText(running ? QStringLiteral("すべて中止") : QStringLiteral("閉じる"));
    if (running) {
        timer_->start();
    } else {
        timer_->stop();
    }
    // Starting or ending a run need not come with a signal of the model, so the counts are written
    // here as well.
    counts_->setText(batch_counts_text(model_));
    // At the start this spares the wait for the first tick; at the end it is the last redraw,
    // since the timer has stopped.
    refresh();
}

}  // namespace quorb
