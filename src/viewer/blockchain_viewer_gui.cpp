#include "viewer/blockchain_viewer_gui.hpp"

#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "desktop/background_jobs.hpp"
#include "desktop/file_drop_filter.hpp"
#include "desktop/keyboard_activation.hpp"
#include "desktop/system_look.hpp"
#include "viewer/history_csv.hpp"
#include "viewer/history_display.hpp"
#include "viewer/history_table.hpp"
#include "viewer/receipt_panel.hpp"

namespace quorb {
namespace {

// A missing or unreadable icon file keeps the toolkit's default icon.
void set_icon_if_readable(QWidget* window, const QString& file) {
    if (!QImageReader(file).canRead()) return;
    const QIcon icon(file);
    if (!icon.isNull()) window->setWindowIcon(icon);
}

QFont font_with_fallback(const QStringList& families, int point_size, QFont::StyleHint hint) {
    QFont font(families.front(), point_size);
    font.setFamilies(families);  // the first installed one of the list
    font.setStyleHint(hint);     // where none is, fall back to the same kind
    return font;
}

// Lets `outer`, a scroll bar outside the area, stand in for the area's own `inner` bar.
void mirror_scroll_bar(QScrollBar* inner, QScrollBar* outer) {
    auto copy_steps = [inner, outer] {
        outer->setPageStep(inner->pageStep());
        outer->setSingleStep(inner->singleStep());
    };
    // The range is copied at once so that neither bar clamps the other's value; the
    // page step again later, as the area sets it just after the range.
    QObject::connect(inner, &QScrollBar::rangeChanged, outer,
                     [outer, copy_steps](int min, int max) {
                         outer->setRange(min, max);
                         copy_steps();
                     });
    QObject::connect(inner, &QScrollBar::rangeChanged, outer, copy_steps, Qt::QueuedConnection);
    QObject::connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
    QObject::connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    outer->setRange(inner->minimum(), inner->maximum());
    copy_steps();
    outer->setValue(inner->value());
}

}  // namespace

BlockchainViewerGUI::BlockchainViewerGUI(QWidget* root, ViewerDialogs dialogs,
                                         std::filesystem::path receipts_folder)
    : root_(root), dialogs_(std::move(dialogs)), receipts_folder_(std::move(receipts_folder)) {
    ViewerDialogs native = native_viewer_dialogs(root_);
    if (!dialogs_.show_error) dialogs_.show_error = std::move(native.show_error);
    if (!dialogs_.choose_file) dialogs_.choose_file = std::move(native.choose_file);
    if (!dialogs_.choose_save_file) {
        dialogs_.choose_save_file = std::move(native.choose_save_file);
    }

    root_->setWindowTitle(QStringLiteral("Halvaren Blockchain Viewer"));
    root_->resize(760, 560);
    set_icon_if_readable(root_, QStringLiteral("icon.ico"));
    file_path_ = new QLineEdit;
    file_path_->setObjectName(QStringLiteral("file_path"));
    file_path_->setAccessibleName(QStringLiteral("PNGファイル"));  // the entry has no label
    build_ui();
}

BlockchainViewerGUI::~BlockchainViewerGUI() {
    loads_.reset();  // stops and joins a running load before anything it posts to goes
}

void BlockchainViewerGUI::build_ui() {
    auto* window_layout = new QVBoxLayout(root_);
    window_layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame;
    window_layout->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Halvaren PNG Blockchain Viewer"));
    heading->setObjectName(QStringLiteral("heading"));
    QFont heading_font = font_with_fallback(ui_font_families(), 15, QFont::SansSerif);
    heading_font.setBold(true);
    heading->setFont(heading_font);
    layout->addWidget(heading, 0, Qt::AlignLeft);
    layout->addSpacing(10);

    auto* file_row = new QHBoxLayout;
    file_row->setSpacing(8);
    file_row->addWidget(file_path_, 1);
    auto* select_button = new QPushButton(QStringLiteral("PNGを選択"));
    select_button->setObjectName(QStringLiteral("select_button"));
    file_row->addWidget(select_button);
    layout->addLayout(file_row);
    layout->addSpacing(10);

    auto* button_row = new QHBoxLayout;
    button_row->setSpacing(8);
    auto* load_button = new QPushButton(QStringLiteral("ブロックチェーン表示"));
    load_button->setObjectName(QStringLiteral("load_button"));
    auto* clear_button = new QPushButton(QStringLiteral("クリア"));
    clear_button->setObjectName(QStringLiteral("clear_button"));
    button_row->addWidget(load_button);
    button_row->addWidget(clear_button);
    button_row->addStretch(1);
    layout->addLayout(button_row);
    layout->addSpacing(10);
    // While a load runs: how far it got. Hidden, and so taking no room, otherwise.
    load_progress_ = new QProgressBar;
    load_progress_->setObjectName(QStringLiteral("load_progress"));
    load_progress_->setRange(0, 0);
    load_progress_->setFormat(QStringLiteral("読み込み中… %p%"));
    load_progress_->hide();
    layout->addWidget(load_progress_);
    progress_timer_ = new QTimer(load_progress_);
    progress_timer_->setInterval(100);
    QObject::connect(progress_timer_, &QTimer::timeout, load_progress_,
                     [this] { show_load_progress(); });
    loads_ = std::make_unique<BackgroundJobs>();

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("text"));
    text_->setFont(font_with_fallback(log_font_families(), 10, QFont::TypeWriter));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->document()->setUndoRedoEnabled(false);  // read-only: nothing to undo
    text_->setTabChangesFocus(true);               // keyboard users can leave the display
    // Nothing typed here by mistake may stand on screen; selecting and copying still work.
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The vertical bar stays the area's own, inside its right edge; the horizontal one
    // lies below the area in the frame.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* horizontal_bar = new QScrollBar(Qt::Horizontal);
    horizontal_bar->setObjectName(QStringLiteral("horizontal_scroll_bar"));
    mirror_scroll_bar(text_->horizontalScrollBar(), horizontal_bar);
    auto* receipt_panel = new QWidget;
    receipts_ = std::make_unique<ReceiptPanel>(receipt_panel);
    layout->addWidget(receipt_panel);
    // The stored JSON as it is, and beside it the same history as a table for people.
    auto* views = new QTabWidget;
    views->setObjectName(QStringLiteral("views"));
    auto* json_page = new QWidget;
    auto* json_layout = new QVBoxLayout(json_page);
    json_layout->setContentsMargins(0, 0, 0, 0);
    json_layout->setSpacing(0);
    json_layout->addWidget(text_, 1);
    json_layout->addWidget(horizontal_bar);
    views->addTab(json_page, QStringLiteral("JSON"));
    auto* table_page = new QWidget;
    table_page->setObjectName(QStringLiteral("table_page"));
    table_ = std::make_unique<HistoryTable>(
        table_page,
        [this] {
            return dialogs_.choose_save_file(QStringLiteral("CSVとして保存"),
                                             QStringLiteral("CSV files (*.csv)"),
                                             suggested_csv_path(shown_container_));
        },
        [this](const QString& title, const QString& message) {
            dialogs_.show_error(title, message);
        });
    views->addTab(table_page, QStringLiteral("表"));
    layout->addWidget(views, 1);

    QObject::connect(select_button, &QPushButton::clicked, root_, [this] { select_file(); });
    QObject::connect(load_button, &QPushButton::clicked, root_, [this] { load_blockchain(); });
    QObject::connect(clear_button, &QPushButton::clicked, root_, [this] { clear_view(); });
    QObject::connect(file_path_, &QLineEdit::returnPressed, root_, [this] { load_blockchain(); });

    enter_clicks_ = std::make_unique<EnterClicksButton>();
    let_enter_click_buttons(*root_, *enter_clicks_);
    add_button_shortcut(*select_button, QKeySequence(Qt::CTRL | Qt::Key_O));
    add_button_shortcut(*select_button, QKeySequence(Qt::ALT | Qt::Key_S));
    add_button_shortcut(*load_button, QKeySequence(Qt::ALT | Qt::Key_L));
    add_button_shortcut(*clear_button, QKeySequence(Qt::ALT | Qt::Key_C));

    // A file dropped on the entry or the display is opened, not inserted as its URL.
    drop_filter_ =
        std::make_unique<FileDropFilter>([this](const QString& path) { open_file(path); });
    root_->setAcceptDrops(true);
    for (QWidget* target : {static_cast<QWidget*>(file_path_), text_->viewport(), root_}) {
        target->installEventFilter(drop_filter_.get());
    }
}

void BlockchainViewerGUI::select_file() {
    const QString chosen = dialogs_.choose_file(
        QStringLiteral("暗号化PNGを選択"), QStringLiteral("PNG files (*.png);;All files (*.*)"));
    if (!chosen.isEmpty()) file_path_->setText(chosen);
}

void BlockchainViewerGUI::load_blockchain() {
    const std::uint64_t generation = ++load_generation_;
    const std::string path = file_path().toStdString();
    loading_container_ = file_path();
    if (file_path().trimmed().isEmpty()) {
        loads_->start([](const Cancellation&) {});  // stops a running load
        loading_ = false;
        load_progress_->hide();
        progress_timer_->stop();
        show_load(generation, load_history_display(path));
        return;
    }
    loading_ = true;
    figures_ = std::make_shared<LoadFigures>();
    load_progress_->setRange(0, 0);
    load_progress_->show();
    progress_timer_->start();
    loads_->start([this, generation, path, figures = figures_,
                   receipts = receipts_folder_](const Cancellation& stop) {
        const Progress progress{[figures](const ProgressReport& report) {
                                    figures->total = report.total;
                                    figures->done = report.done;
                                },
                                stop};
        auto result = std::make_shared<HistoryLoad>(load_history_display(path, progress, receipts));
        QMetaObject::invokeMethod(
            &post_target_,
            [this, generation, result] { show_load(generation, std::move(*result)); },
            Qt::QueuedConnection);
    });
}

void BlockchainViewerGUI::show_load_progress() {
    const std::uint64_t total = figures_ ? figures_->total.load() : 0;
    if (total == 0) return;
    load_progress_->setRange(0, 1000);
    load_progress_->setValue(static_cast<int>(1000.0 * figures_->done.load() / total));
}

void BlockchainViewerGUI::show_load(std::uint64_t generation, HistoryLoad result) {
    if (generation != load_generation_) return;  // a newer load replaced this one
    loading_ = false;
    load_progress_->hide();
    progress_timer_->stop();
    if (!result.display_text) {
        // Only a load that was tried puts the previous file's content away: after a blank
        // path nothing was read.
        if (!file_path().trimmed().isEmpty()) clear_view();
        if (result.health) {
            table_->show_health(health_line(*result.health, result.record_missing), false);
        }
        dialogs_.show_error(QString::fromStdString(result.error_title),
                            QString::fromStdString(result.error_message));
        return;
    }
    receipts_->show_history(result.facts, result.receipts, QDateTime::currentSecsSinceEpoch());
    table_->show_history(
        std::move(result.rows), result.verdict,
        is_warning(result.receipts) ? this_pc_receipt_line(result.receipts) : QString());
    shown_container_ = loading_container_;
    if (result.health) {
        table_->show_health(health_line(*result.health, result.record_missing),
                            !result.health->damaged() && !result.record_missing);
    }
    text_->clear();
    loading_ = true;  // until the whole text stands in the display
    append_display_text(
        generation, std::make_shared<const QString>(QString::fromStdString(*result.display_text)),
        0);
}

void BlockchainViewerGUI::append_display_text(std::uint64_t generation,
                                              std::shared_ptr<const QString> text, qsizetype from) {
    if (generation != load_generation_) return;  // cleared, or a newer load began
    // The text of a long history goes in a piece per turn of the event loop, so the
    // window keeps responding: one call would stop it for seconds.
    constexpr qsizetype kPiece = 256 * 1024;
    qsizetype end = std::min(text->size(), from + kPiece);
    if (end < text->size()) {
        const qsizetype line_end = text->indexOf(QLatin1Char('\n'), end);
        end = line_end < 0 ? text->size() : line_end + 1;
    }
    QTextCursor cursor(text_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text->mid(from, end - from));
    if (from == 0) text_->moveCursor(QTextCursor::Start);
    if (end == text->size()) {
        loading_ = false;
        return;
    }
    QTimer::singleShot(0, &post_target_, [this, generation, text, end] {
        append_display_text(generation, text, end);
    });
}

void BlockchainViewerGUI::clear_view() {
    ++load_generation_;  // a display still being filled stops
    loading_ = false;
    text_->clear();
    table_->clear();
    shown_container_.clear();
    receipts_->clear();
}

void BlockchainViewerGUI::open_file(const QString& path) {
    file_path_->setText(path);
    load_blockchain();
}

QString BlockchainViewerGUI::file_path() const {
    return file_path_->text();
}

void BlockchainViewerGUI::set_file_path(const QString& path) {
    file_path_->setText(path);
}

void open_file_given_at_start(BlockchainViewerGUI& gui, const QStringList& arguments) {
    if (arguments.size() < 2) return;
    QTimer::singleShot(0, gui.root(), [&gui, path = arguments.at(1)] { gui.open_file(path); });
}

}  // namespace quorb
