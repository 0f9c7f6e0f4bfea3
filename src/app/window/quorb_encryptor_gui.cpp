#include "app/window/quorb_encryptor_gui.hpp"

#include <QCheckBox>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <exception>

#include "app/window/batch_selection.hpp"
#include "app/window/close_guard.hpp"
#include "app/window/container_preview.hpp"
#include "app/window/quoted_path.hpp"
#include "app/window/window_style.hpp"
#include "app/window/window_text.hpp"
#include "desktop/background_jobs.hpp"
#include "desktop/file_drop_filter.hpp"
#include "desktop/history_check_help.hpp"
#include "desktop/keyboard_activation.hpp"
#include "desktop/plain_text.hpp"
#include "support/utf8.hpp"

namespace quorb {

namespace {

void load_icon(QWidget& root) {
    // A missing or unreadable icon leaves the toolkit's default.
    QImageReader reader(QStringLiteral("icon.ico"));
    const QImage image = reader.read();
    if (!image.isNull()) root.setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// The preview waits this long after the last change of the file field, so that typing a
// path does not start a read per key.
constexpr auto kPreviewDelay = std::chrono::milliseconds(150);

// The rows redraw this often while tasks run: at least four times a second.
constexpr auto kRowRefresh = std::chrono::milliseconds(200);

}  // namespace

QUORBEncryptorGUI::QUORBEncryptorGUI(QWidget& root, const Settings& config,
                                     WindowOperations operations, WindowDialogs dialogs,
                                     std::optional<std::filesystem::path> state_file)
    : root_(root),
      config_(config),
      operations_(std::move(operations)),
      dialogs_(std::move(dialogs)),
      state_file_(std::move(state_file)) {
    if (state_file_) state_ = load_window_state(*state_file_);
    root_.setWindowTitle(QStringLiteral("QUORB Encryptor"));
    root_.resize(640, 620);
    root_.setMinimumSize(600, 560);
    load_icon(root_);
    setup_style();
    build_ui();
    // Where users look for what a check means: the chain check's button and the preview.
    ui_.preview->setToolTip(receipt_help_text());
    ui_.preview->setWordWrap(true);  // a receipt warning is longer than the field is wide
    ui_.verify->setToolTip(ui_.verify->toolTip() + QLatin1Char('\n') + receipt_help_text());
}

QUORBEncryptorGUI::~QUORBEncryptorGUI() {
    // Stopped first, so that the tasks wind down while the poster is closed; a task
    // waiting for an answer then hears "no" rather than wait for a loop that has ended.
    task_threads_.stop_all();
    if (batch_) batch_->stop_all();
    poster_.close();
    preview_workers_.reset();
    batch_.reset();
    task_threads_.stop_and_join();
}

void QUORBEncryptorGUI::setup_style() {
    select_theme();
    root_.setStyleSheet(window_style_sheet());
}

void QUORBEncryptorGUI::build_ui() {
    ui_ = build_main_window_layout(
        root_, state_.last_user.empty() ? QStringLiteral("GUI_USER") : from_utf8(state_.last_user));

    preview_workers_ = std::make_unique<BackgroundJobs>();
    preview_timer_ = new QTimer(&root_);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(kPreviewDelay);
    QObject::connect(preview_timer_, &QTimer::timeout, &root_, [this] { refresh_preview(); });
    QObject::connect(ui_.file_path, &QLineEdit::textChanged, &root_,
                     [this] { preview_timer_->start(); });
    // A path typed or chosen over "N 件のファイル" stands for itself alone.
    QObject::connect(ui_.file_path, &QLineEdit::textChanged, &root_, [this](const QString& text) {
        if (!selection_.empty() && text != batch_field_text(selection_.size())) {
            selection_.clear();
            ui_.file_path->setToolTip({});
        }
    });

    row_timer_ = new QTimer(&root_);
    row_timer_->setInterval(kRowRefresh);
    QObject::connect(row_timer_, &QTimer::timeout, &root_, [this] { update_task_rows(); });

    QObject::connect(ui_.password, &QLineEdit::textChanged, &root_,
                     [this] { show_password_state(); });
    ui_.delete_original->setChecked(config_.delete_original);
    QObject::connect(ui_.delete_original, &QCheckBox::toggled, &root_,
                     [this](bool checked) { set_delete_original(checked); });

    QObject::connect(ui_.browse, &QPushButton::clicked, [this] { select_file(); });
    QObject::connect(ui_.seal, &QPushButton::clicked, [this] { encrypt(); });
    QObject::connect(ui_.unseal, &QPushButton::clicked, [this] { decrypt(); });
    QObject::connect(ui_.verify, &QPushButton::clicked, [this] { verify_chain(); });
    QObject::connect(ui_.repair, &QPushButton::clicked, [this] { repair(); });
    QObject::connect(ui_.metadata, &QPushButton::clicked, [this] { metadata_browser(); });
    QObject::connect(ui_.clear, &QPushButton::clicked, [this] { clear_log(); });

    // Enter in a field starts nothing: an action starts only from its button (Enter or
    // Space on the focused button, a click, or its Alt shortcut).
    enter_clicks_ = std::make_unique<EnterClicksButton>();
    let_enter_click_buttons(root_, *enter_clicks_);
    add_button_shortcut(*ui_.browse, QKeySequence(Qt::CTRL | Qt::Key_O));
    add_button_shortcut(*ui_.browse, QKeySequence(Qt::ALT | Qt::Key_B));
    add_button_shortcut(*ui_.seal, QKeySequence(Qt::ALT | Qt::Key_E));
    add_button_shortcut(*ui_.unseal, QKeySequence(Qt::ALT | Qt::Key_D));
    add_button_shortcut(*ui_.verify, QKeySequence(Qt::ALT | Qt::Key_V));
    ui_.verify->setToolTip(history_check_help() + QStringLiteral("\n") + ui_.verify->toolTip());
    add_button_shortcut(*ui_.metadata, QKeySequence(Qt::ALT | Qt::Key_M));
    add_button_shortcut(*ui_.clear, QKeySequence(Qt::ALT | Qt::Key_L));

    close_guard_ = std::make_unique<CloseGuard>([this] { return may_close(); });
    root_.installEventFilter(close_guard_.get());

    // Drops land on whatever widget is under the pointer; the entries and the log
    // would otherwise take a file as text.
    drop_filter_ =
        std::make_unique<FileDropFilter>([this](const QStringList& paths) { choose_files(paths); });
    root_.setAcceptDrops(true);
    for (QWidget* target :
         {static_cast<QWidget*>(ui_.file_path), static_cast<QWidget*>(ui_.password),
          static_cast<QWidget*>(ui_.user), static_cast<QWidget*>(ui_.memo)}) {
        target->installEventFilter(drop_filter_.get());
    }
    ui_.log_area->viewport()->installEventFilter(drop_filter_.get());
    root_.installEventFilter(drop_filter_.get());
    unquote_paths_in(*ui_.file_path);
}

void QUORBEncryptorGUI::log(const QString& text) {
    QTextCursor end(ui_.log_area->document());
    end.movePosition(QTextCursor::End);
    end.insertText(visible_text(text) + QLatin1Char('\n'));
    ui_.log_area->verticalScrollBar()->setValue(ui_.log_area->verticalScrollBar()->maximum());
}

void QUORBEncryptorGUI::clear_log() {
    ui_.log_area->clear();
}

void QUORBEncryptorGUI::select_file() {
    if (dialogs_.open_files) {
        const QStringList paths = dialogs_.open_files(from_utf8(state_.last_folder));
        if (!paths.isEmpty()) choose_files(paths);
        return;
    }
    const QString path = dialogs_.open_file(from_utf8(state_.last_folder));
    if (!path.isEmpty()) choose_file(path);
}

void QUORBEncryptorGUI::choose_file(const QString& path) {
    ui_.file_path->setText(path);
    log(QStringLiteral("選択: ") + path);
    state_.last_folder = to_utf8(QFileInfo(path).absolutePath());
    remember();
}

void QUORBEncryptorGUI::remember() {
    if (!state_file_) return;
    try {
        save_window_state(*state_file_, state_);
    } catch (const std::exception&) {
        // Remembering is a convenience: a folder that cannot be written costs only that.
    }
}

std::filesystem::path QUORBEncryptorGUI::state_folder() const {
    return state_file_ ? state_file_->parent_path() : std::filesystem::path();
}

void QUORBEncryptorGUI::refresh_preview() {
    const std::uint64_t generation = ++preview_generation_;
    const QString path = ui_.file_path->text();
    ui_.repair->hide();
    if (!wants_preview(path)) {
        ui_.preview->clear();
        ui_.preview->hide();
        preview_workers_->start([](const Cancellation&) {});  // stops a running read
        return;
    }
    set_plain_text(*ui_.preview, QStringLiteral("確認中…"));
    ui_.preview->setStyleSheet(QString());
    ui_.preview->show();
    preview_workers_->start([poster = &poster_, self = this, generation,
                             path = trim_unicode(to_utf8(path)),
                             receipts = state_folder()](const Cancellation& stop) {
        const ContainerSummary summary = summarize_container(
            path, stop,
            [&] {
                poster->post(
                    [self, generation] { self->show_preview(generation, preview_reading_text()); });
            },
            receipts);
        const bool repairable =
            summary.health && summary.health->repairable() && !summary.record_missing;
        poster->post([self, generation, text = preview_text(summary), repairable] {
            self->show_preview(generation, text, repairable);
        });
    });
}

void QUORBEncryptorGUI::show_preview(std::uint64_t generation, const QString& text,
                                     bool repairable) {
    if (generation != preview_generation_) return;
    set_plain_text(*ui_.preview, text);
    ui_.repair->setVisible(repairable);
    // A receipt warning is no hint: it stands out as the log's errors do.
    ui_.preview->setStyleSheet(preview_warns(text) ? QStringLiteral("color: #b42318;") : QString());
}

bool QUORBEncryptorGUI::may_close() {
    if (tasks_.empty() && !batch_running()) return true;
    return dialogs_.question(QStringLiteral("確認"),
                             QStringLiteral("処理を実行中です。中止してウィンドウを閉じますか？"));
}

void QUORBEncryptorGUI::show_error(const QString& message) {
    dialogs_.error(QStringLiteral("エラー"), message);
}

}  // namespace quorb
