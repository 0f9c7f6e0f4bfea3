/*
 * Builds the row of one running task and redraws it from progress snapshots. The constructor lays
 * out the title, the detail label, the bar and the stop button; after that each snapshot sets both
 * the bar and the detail text, so the two agree.
 */
#include "app/window/task_row.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

#include "app/window/window_style.hpp"
#include "desktop/plain_text.hpp"

namespace quorb {
namespace {

constexpr int kBarSteps = 1000;

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// The order of the tests is their priority: an open question hides everything else, and a
// requested stop is shown only while the task can still be stopped. Past that point the figures go
// on.
QString task_detail_text(const TaskProgress::Snapshot& state) {
    if (state.waiting_for_answer) return QStringLiteral("確認待ち");
    if (state.waiting_for_lock) {
        return QStringLiteral("順番待ち: 別のプログラムがこのファイルを書き込んでいます");
    }
    if (state.stop_requested && state.stoppable) return QStringLiteral("中止しています…");
    if (!state.started) return QString();
    const ProgressFigures figures = progress_figures(state.fraction, state.size, state.seconds);
    QString text =
        state.reading_back ? QStringLiteral("削除の前に読み戻して確認中 ・ ") : QString();
    text += text_of(megabytes_text(figures.done_bytes)) + QStringLiteral(" / ") +
            text_of(megabytes_text(figures.total_bytes)) + QStringLiteral(" MB");
    if (figures.megabytes_per_second) {
        text += QStringLiteral(" ・ %1 MB/s").arg(*figures.megabytes_per_second, 0, 'f', 1);
    }
    if (figures.seconds_left) {
        text += QStringLiteral(" ・ 残り ") + text_of(clock_text(*figures.seconds_left));
    }
    return text;
}

TaskRow::TaskRow(const QString& file_name, const QString& action, std::function<void()> on_stop,
                 QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("task_row"));
    set_named_style(*this, "Card.TFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("task_title"));
    set_named_style(*title_, "Field.TLabel");
    title_->setText(visible_text(file_name + QStringLiteral(" — ") + action));
    // Plain text, so that markup in a file name is shown as it stands.
    title_->setTextFormat(Qt::PlainText);
    title_->setMinimumWidth(0);
    // The ignored width lets a long file name be cut off instead of widening the window through
    // its size hint.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("task_detail"));
    set_named_style(*detail_, "Hint.TLabel");
    top->addWidget(title_, 1);
    top->addWidget(detail_);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("task_bar"));
    bar_->setRange(0, 0);  // indeterminate until the first report
    bar_->setMaximumHeight(16);
    stop_ = new QPushButton(QStringLiteral("中止"), this);
    stop_->setObjectName(QStringLiteral("task_stop"));
    stop_->setAutoDefault(false);
    bottom->addWidget(bar_, 1);
    bottom->addWidget(stop_);
    layout->addLayout(bottom);

    QObject::connect(stop_, &QPushButton::clicked, this, [this, on_stop = std::move(on_stop)] {
        // Disabled before the callback runs, so a second click cannot ask for the same stop again.
        stop_->setEnabled(false);
        on_stop();
    });
}

void TaskRow::show_state(const TaskProgress::Snapshot& state) {
    if (state.started) {
        const int percent = progress_figures(state.fraction, state.size, state.seconds).percent;
        bar_->setRange(0, kBarSteps);
        // The bar moves in thousandths, finer than its label: a fraction of 0.4567 gives the value
        // 457, while the label shows the whole percent worked out above.
        bar_->setValue(static_cast<int>(std::lround(state.fraction * kBarSteps)));
        bar_->setFormat(QStringLiteral("%1%").arg(percent));
        bar_->setTextVisible(true);
    } else {
        bar_->setTextVisible(false);
    }
    detail_->setText(task_detail_text(state));
    // Nothing in this row enables the button again, so a requested stop or the point of no return
    // is final for it.
    if (state.stop_requested || !state.stoppable) stop_->setEnabled(false);
}

}  // namespace quorb
