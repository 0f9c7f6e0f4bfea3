#include "app/window/quorb_encryptor_gui.hpp"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/window/close_guard.hpp"
#include "app/window/container_preview.hpp"
#include "app/window/passchk.hpp"
#include "app/window/task_progress.hpp"
#include "app/window/task_row.hpp"
#include "app/window/ui_poster.hpp"
#include "app/window/window_style.hpp"
#include "desktop/background_jobs.hpp"
#include "desktop/file_drop_filter.hpp"
#include "desktop/keyboard_activation.hpp"
#include "sealing/container_lock_waiting.hpp"
#include "sealing/operations.hpp"
#include "sealing/output_naming.hpp"
#include "support/container_lock.hpp"
#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

namespace {

QString from_utf8(const std::string& text) {
    return QString::fromStdString(text);
}

std::string to_utf8(const QString& text) {
    return text.toStdString();
}

QFrame* styled_frame(const char* style, QWidget* parent) {
    auto* frame = new QFrame(parent);
    set_named_style(*frame, style);
    return frame;
}

QLabel* styled_label(const QString& text, const char* style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    set_named_style(*label, style);
    return label;
}

QLineEdit* entry(const char* name, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* push = new QPushButton(text, parent);
    push->setObjectName(QString::fromLatin1(name));
    push->setAutoDefault(false);
    return push;
}

// Makes `label` name `field` to screen readers.
void name_by_label(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    // Screen readers look for the buddy label among the field's siblings only.
    if (field->parentWidget() != label->parentWidget()) field->setAccessibleName(label->text());
}

void load_icon(QWidget& root) {
    // A missing or unreadable icon leaves the toolkit's default.
    QImageReader reader(QStringLiteral("icon.ico"));
    const QImage image = reader.read();
    if (!image.isNull()) root.setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

// The preview waits this long after the last change of the file field, so that typing a
// path does not start a read per key.
constexpr auto PREVIEW_DELAY = std::chrono::milliseconds(150);

// The rows redraw this often while tasks run: at least four times a second.
constexpr auto ROW_REFRESH = std::chrono::milliseconds(200);

QString file_name_of(const std::string& path) {
    return from_utf8(path_to_utf8(path_from_utf8(path).filename()));
}

std::string message_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_reason(e);
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

QUORBEncryptorGUI::QUORBEncryptorGUI(QWidget& root, const Settings& config,
                                     WindowOperations operations, WindowDialogs dialogs,
                                     std::optional<std::filesystem::path> state_file)
    : root_(root),
      config_(config),
      operations_(std::move(operations)),
      dialogs_(std::move(dialogs)),
      poster_(std::make_shared<UiPoster>(&post_target_)),
      task_threads_(std::make_shared<TaskThreadCount>()),
      state_file_(std::move(state_file)) {
    if (state_file_) state_ = load_window_state(*state_file_);
    root_.setWindowTitle(QStringLiteral("QUORB Encryptor"));
    root_.resize(640, 620);
    root_.setMinimumSize(600, 560);
    load_icon(root_);
    setup_style();
    build_ui();
}

QUORBEncryptorGUI::~QUORBEncryptorGUI() {
    // Threads still running keep posting; from now on their posts are dropped.
    poster_->detach();
}

void QUORBEncryptorGUI::setup_style() {
    select_theme();
    root_.setStyleSheet(window_style_sheet());
}

void QUORBEncryptorGUI::build_ui() {
    auto* root_layout = new QVBoxLayout(&root_);
    root_layout->setContentsMargins(0, 0, 0, 0);
    auto* outer = styled_frame("Root.TFrame", &root_);
    root_layout->addWidget(outer);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    // Header.
    auto* header = styled_frame("Root.TFrame", outer);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(0);
    header_layout->addWidget(
        styled_label(QStringLiteral("QUORB Encryptor"), "Title.TLabel", header));
    header_layout->addSpacing(2);
    header_layout->addWidget(styled_label(QStringLiteral("PNG形式に暗号化し履歴情報を保持します。"),
                                          "Sub.TLabel", header));
    column->addWidget(header);
    column->addSpacing(10);

    // Input card.
    auto* card = styled_frame("Card.TFrame", outer);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    card_layout->setSpacing(0);
    auto add_field = [&](const QString& text, QWidget* field, QWidget* entry, int gap_below) {
        QLabel* label = styled_label(text, "Field.TLabel", card);
        name_by_label(label, entry);
        card_layout->addWidget(label);
        card_layout->addSpacing(4);
        card_layout->addWidget(field);
        card_layout->addSpacing(gap_below);
    };

    auto* file_row = styled_frame("Card.TFrame", card);
    auto* file_layout = new QHBoxLayout(file_row);
    file_layout->setContentsMargins(0, 0, 0, 0);
    file_layout->setSpacing(6);
    file_path_ = entry("file_path", file_row);
    file_layout->addWidget(file_path_, 1);
    auto* browse = button(QStringLiteral("参照"), "browse_button", file_row);
    file_layout->addWidget(browse);
    add_field(QStringLiteral("対象ファイル"), file_row, file_path_, 0);
    // For a .png: what it is, read on a worker while the user types the password.
    preview_ = styled_label(QString(), "Hint.TLabel", card);
    preview_->setObjectName(QStringLiteral("file_preview"));
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview_->hide();
    card_layout->addWidget(preview_);
    card_layout->addSpacing(10);
    preview_workers_ = std::make_unique<BackgroundJobs>();
    preview_timer_ = new QTimer(card);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(PREVIEW_DELAY);
    QObject::connect(preview_timer_, &QTimer::timeout, card, [this] { refresh_preview(); });
    QObject::connect(file_path_, &QLineEdit::textChanged, card,
                     [this] { preview_timer_->start(); });

    password_ = entry("password", card);
    password_->setEchoMode(QLineEdit::Password);
    add_field(QStringLiteral("パスワード"), password_, password_, 10);

    user_ = entry("user", card);
    user_->setText(state_.last_user.empty() ? QStringLiteral("GUI_USER")
                                            : from_utf8(state_.last_user));
    add_field(QStringLiteral("ユーザー名"), user_, user_, 10);

    memo_ = entry("memo", card);
    add_field(QStringLiteral("メモ"), memo_, memo_, 2);
    card_layout->addWidget(styled_label(QStringLiteral("メモにパスワードを含めると停止します。"),
                                        "Hint.TLabel", card));
    card_layout->addSpacing(10);
    column->addWidget(card);

    // Action row.
    column->addSpacing(12);
    auto* actions = styled_frame("Root.TFrame", outer);
    auto* action_layout = new QHBoxLayout(actions);
    action_layout->setContentsMargins(0, 0, 0, 0);
    action_layout->setSpacing(0);
    auto* seal = button(QStringLiteral("暗号化"), "encrypt_button", actions);
    set_named_style(*seal, "Primary.TButton");
    auto* unseal = button(QStringLiteral("復号"), "decrypt_button", actions);
    auto* verify = button(QStringLiteral("チェーン検証"), "verify_button", actions);
    auto* metadata = button(QStringLiteral("メタデータ"), "metadata_button", actions);
    auto* clear = button(QStringLiteral("ログ消去"), "clear_button", actions);
    action_layout->addWidget(seal);
    for (QPushButton* push : {unseal, verify, metadata}) {
        action_layout->addSpacing(12);  // 6 after the previous button, 6 before this one
        action_layout->addWidget(push);
    }
    action_layout->addSpacing(6);
    action_layout->addStretch(1);
    action_layout->addWidget(clear);
    column->addWidget(actions);
    column->addSpacing(12);

    // One row per running task; hidden, and so taking no room, while none runs.
    task_rows_ = styled_frame("Root.TFrame", outer);
    task_rows_->setObjectName(QStringLiteral("task_rows"));
    auto* rows_layout = new QVBoxLayout(task_rows_);
    rows_layout->setContentsMargins(0, 0, 0, 12);
    rows_layout->setSpacing(6);
    // Beyond two rows the rows scroll, so the fields above keep their height in the
    // window's fixed size.
    task_rows_area_ = new QScrollArea(outer);
    task_rows_area_->setObjectName(QStringLiteral("task_rows_area"));
    task_rows_area_->setFrameShape(QFrame::NoFrame);
    task_rows_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    task_rows_area_->setWidgetResizable(true);
    task_rows_area_->setWidget(task_rows_);
    task_rows_area_->viewport()->setAutoFillBackground(false);
    task_rows_area_->hide();
    column->addWidget(task_rows_area_);
    row_timer_ = new QTimer(task_rows_);
    row_timer_->setInterval(ROW_REFRESH);
    QObject::connect(row_timer_, &QTimer::timeout, task_rows_, [this] { update_task_rows(); });

    // Log card.
    auto* log_card = styled_frame("Card.TFrame", outer);
    auto* log_layout = new QVBoxLayout(log_card);
    log_layout->setContentsMargins(10, 10, 10, 10);
    log_layout->setSpacing(0);
    QLabel* log_label = styled_label(QStringLiteral("ログ"), "Field.TLabel", log_card);
    log_layout->addWidget(log_label);
    log_layout->addSpacing(6);
    auto* log_frame = styled_frame("Card.TFrame", log_card);
    auto* log_frame_layout = new QVBoxLayout(log_frame);
    log_frame_layout->setContentsMargins(0, 0, 0, 0);
    log_area_ = new QPlainTextEdit(log_frame);
    log_area_->setObjectName(QStringLiteral("log_area"));
    name_by_label(log_label, log_area_);
    log_area_->setTabChangesFocus(true);  // keyboard users can leave the log
    // Only the window writes the log: a password typed here by mistake would stand on
    // screen in plain text. Selecting and copying still work, also from the keyboard.
    log_area_->setReadOnly(true);
    log_area_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The log gives up its height first when task rows need room.
    log_area_->setMinimumHeight(48);
    log_area_->setFrameShape(QFrame::NoFrame);
    log_area_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_frame_layout->addWidget(log_area_);
    log_layout->addWidget(log_frame, 1);
    column->addWidget(log_card, 1);

    QObject::connect(browse, &QPushButton::clicked, [this] { select_file(); });
    QObject::connect(seal, &QPushButton::clicked, [this] { encrypt(); });
    QObject::connect(unseal, &QPushButton::clicked, [this] { decrypt(); });
    QObject::connect(verify, &QPushButton::clicked, [this] { verify_chain(); });
    QObject::connect(metadata, &QPushButton::clicked, [this] { metadata_browser(); });
    QObject::connect(clear, &QPushButton::clicked, [this] { clear_log(); });

    // Enter in a field starts nothing: an action starts only from its button (Enter or
    // Space on the focused button, a click, or its Alt shortcut).
    enter_clicks_ = std::make_unique<EnterClicksButton>();
    let_enter_click_buttons(root_, *enter_clicks_);
    add_button_shortcut(*browse, QKeySequence(Qt::CTRL | Qt::Key_O));
    add_button_shortcut(*browse, QKeySequence(Qt::ALT | Qt::Key_B));
    add_button_shortcut(*seal, QKeySequence(Qt::ALT | Qt::Key_E));
    add_button_shortcut(*unseal, QKeySequence(Qt::ALT | Qt::Key_D));
    add_button_shortcut(*verify, QKeySequence(Qt::ALT | Qt::Key_V));
    add_button_shortcut(*metadata, QKeySequence(Qt::ALT | Qt::Key_M));
    add_button_shortcut(*clear, QKeySequence(Qt::ALT | Qt::Key_L));

    close_guard_ = std::make_unique<CloseGuard>([this] { return may_close(); });
    root_.installEventFilter(close_guard_.get());

    // Drops land on whatever widget is under the pointer; the entries and the log
    // would otherwise take a file as text.
    drop_filter_ =
        std::make_unique<FileDropFilter>([this](const QString& path) { choose_file(path); });
    root_.setAcceptDrops(true);
    for (QWidget* target : {static_cast<QWidget*>(file_path_), static_cast<QWidget*>(password_),
                            static_cast<QWidget*>(user_), static_cast<QWidget*>(memo_)}) {
        target->installEventFilter(drop_filter_.get());
    }
    log_area_->viewport()->installEventFilter(drop_filter_.get());
    root_.installEventFilter(drop_filter_.get());
}

void QUORBEncryptorGUI::log(const QString& text) {
    QTextCursor end(log_area_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text + QLatin1Char('\n'));
    log_area_->verticalScrollBar()->setValue(log_area_->verticalScrollBar()->maximum());
}

void QUORBEncryptorGUI::clear_log() {
    log_area_->clear();
}

void QUORBEncryptorGUI::select_file() {
    const QString path = dialogs_.open_file(from_utf8(state_.last_folder));
    if (!path.isEmpty()) choose_file(path);
}

void QUORBEncryptorGUI::choose_file(const QString& path) {
    file_path_->setText(path);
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

void QUORBEncryptorGUI::refresh_preview() {
    const std::uint64_t generation = ++preview_generation_;
    const QString path = file_path_->text();
    if (!wants_preview(path)) {
        preview_->clear();
        preview_->hide();
        preview_workers_->start([](const Cancellation&) {});  // stops a running read
        return;
    }
    preview_->setText(QStringLiteral("確認中…"));
    preview_->show();
    preview_workers_->start([poster = poster_, self = this, generation,
                             path = trim_unicode(to_utf8(path))](const Cancellation& stop) {
        const ContainerSummary summary = summarize_container(path, stop, [&] {
            poster->post(
                [self, generation] { self->show_preview(generation, preview_reading_text()); });
        });
        poster->post([self, generation, text = preview_text(summary)] {
            self->show_preview(generation, text);
        });
    });
}

void QUORBEncryptorGUI::show_preview(std::uint64_t generation, const QString& text) {
    if (generation == preview_generation_) preview_->setText(text);
}

bool QUORBEncryptorGUI::may_close() {
    if (tasks_.empty()) return true;
    return dialogs_.question(QStringLiteral("確認"),
                             QStringLiteral("処理を実行中です。中止してウィンドウを閉じますか？"));
}

void QUORBEncryptorGUI::show_error(const QString& message) {
    dialogs_.error(QStringLiteral("エラー"), message);
}

std::string QUORBEncryptorGUI::trimmed_user() const {
    return trim_unicode(to_utf8(user_->text()));
}

std::optional<std::string> QUORBEncryptorGUI::validate_file(bool need_password) {
    const std::string path = trim_unicode(to_utf8(file_path_->text()));
    if (path.empty()) {
        show_error(QStringLiteral("対象ファイルを選択してください。"));
        return std::nullopt;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_from_utf8(path), ec)) {
        show_error(QStringLiteral("ファイルが存在しません。"));
        return std::nullopt;
    }
    if (need_password && password_->text().isEmpty()) {
        show_error(QStringLiteral("パスワードを入力してください。"));
        return std::nullopt;
    }
    if (trimmed_user().empty()) {
        show_error(QStringLiteral("ユーザー名を入力してください。"));
        return std::nullopt;
    }
    return path;
}

namespace {

// The task's row says that it waits for the user while a dialog is open.
class WaitingForAnswer {
  public:
    explicit WaitingForAnswer(TaskProgress& progress) : progress_(progress) {
        progress_.set_waiting_for_answer(true);
    }
    ~WaitingForAnswer() { progress_.set_waiting_for_answer(false); }
    WaitingForAnswer(const WaitingForAnswer&) = delete;
    WaitingForAnswer& operator=(const WaitingForAnswer&) = delete;

  private:
    TaskProgress& progress_;
};

}  // namespace

DialogService QUORBEncryptorGUI::task_dialog_service(
    const std::shared_ptr<TaskProgress>& progress) {
    // The service's calls come from a task's thread: the box is shown on the
    // user-interface thread while the task waits. A window that is gone answers "no".
    std::weak_ptr<UiPoster> weak = poster_;
    auto* self = this;
    DialogService service;
    service.warn = [weak, self, progress](const std::string& title, const std::string& text) {
        const WaitingForAnswer waiting(*progress);
        if (auto poster = weak.lock()) {
            poster->call<bool>([self, title, text] {
                self->dialogs_.warning(from_utf8(title), from_utf8(text));
                return true;
            });
        }
    };
    service.ask = [weak, self, progress](const std::string& title, const std::string& text) {
        const WaitingForAnswer waiting(*progress);
        auto poster = weak.lock();
        if (!poster) return false;
        return poster
            ->call<bool>([self, title, text] {
                return self->dialogs_.question(from_utf8(title), from_utf8(text));
            })
            .value_or(false);
    };
    return service;
}

void QUORBEncryptorGUI::run_task(Task task, std::string user,
                                 std::optional<std::filesystem::path> container, TaskTitle title) {
    const std::uint64_t id = next_task_id_++;
    auto progress = std::make_shared<TaskProgress>(expected_phases(title.kind));
    auto* row = new TaskRow(
        title.file_name, title.action, [progress] { progress->request_stop(); }, task_rows_);
    task_rows_->layout()->addWidget(row);
    tasks_.push_back({id, progress, row, title});
    update_task_rows();
    row_timer_->start();
    if (state_.last_user != user) {
        state_.last_user = user;
        remember();
    }

    task_threads_->started();
    std::thread([poster = poster_, self = this, threads = task_threads_, id, progress,
                 config = config_, user = std::move(user), dialogs = task_dialog_service(progress),
                 task = std::move(task), container = std::move(container)] {
        std::ostringstream capture;  // out and err together, so lines keep their order
        OperationContext ctx{config, user, OutputSink{capture, capture}, dialogs};
        ctx.progress =
            Progress{[progress](const ProgressReport& report) { progress->record(report); },
                     Cancellation(progress->stop_flag())};
        TaskEnd end;
        try {
            // Tasks on one container run one at a time, also against other programs;
            // a task stopped while it waits for its turn ends there.
            std::optional<ContainerLock> hold;
            if (container) {
                hold.emplace(*container, lock_waiting(ctx, path_to_utf8(*container)));
            }
            end.result = task(ctx);
        } catch (const Cancelled&) {
            end.ending = Ending::stopped;  // the operation changed nothing
        } catch (...) {
            end.ending = Ending::failed;
            end.failure = message_of(std::current_exception());
        }
        threads->ended();
        poster->post([self, id, captured = trim_unicode(capture.str()), end] {
            self->finish_task(id, captured, end);
        });
    }).detach();
}

void QUORBEncryptorGUI::finish_task(std::uint64_t id, const std::string& captured,
                                    const TaskEnd& end) {
    if (!captured.empty()) log(from_utf8(captured));
    if (end.ending == Ending::failed) log(QStringLiteral("ERROR: ") + from_utf8(end.failure));
    if (end.ending == Ending::stopped) log(QStringLiteral("中止しました。"));
    TaskTitle title;
    const auto it = std::find_if(tasks_.begin(), tasks_.end(),
                                 [id](const RunningTask& t) { return t.id == id; });
    if (it != tasks_.end()) {
        title = it->title;
        delete it->row;
        tasks_.erase(it);
    }
    update_task_rows();
    preview_timer_->start();  // the task may have changed the file the field names
    report_task_end(title, end);
}

void QUORBEncryptorGUI::report_task_end(const TaskTitle& title, const TaskEnd& end) {
    const bool writes = title.kind == OperationKind::seal || title.kind == OperationKind::unseal;
    if (end.ending == Ending::failed) {
        // Most failed unseals are a mistyped password: the user types it again.
        if (title.kind == OperationKind::unseal) {
            password_->setFocus(Qt::OtherFocusReason);
            password_->selectAll();
        }
        show_error(from_utf8(end.failure));
        return;
    }
    if (end.ending != Ending::done) return;
    if (end.result.outcome != TaskOutcome::done) {
        dialogs_.warning(shortfall_title(), shortfall_text(end.result.outcome, title.file_name));
        return;
    }
    const QString written = from_utf8(end.result.written);
    if (writes) {
        // The memo belongs to the record just written, not to the next one.
        if (memo_->text() == title.memo) memo_->clear();
        // The sealed file may be gone now: the field names what there is to unseal.
        const bool field_unchanged =
            from_utf8(trim_unicode(to_utf8(file_path_->text()))) == title.path;
        if (title.kind == OperationKind::seal && !written.isEmpty() && field_unchanged) {
            file_path_->setText(written);
        }
    }
    const CompletedFile file =
        written.isEmpty() ? CompletedFile{title.path, false} : CompletedFile{written, true};
    dialogs_.done(QStringLiteral("完了"), QStringLiteral("処理が完了しました。"), file);
}

void QUORBEncryptorGUI::update_task_rows() {
    for (const RunningTask& task : tasks_) task.row->show_state(task.progress->snapshot());
    if (!tasks_.empty()) {
        const auto* rows = static_cast<QVBoxLayout*>(task_rows_->layout());
        const int row_height = rows->itemAt(0)->sizeHint().height();
        const int two_rows = 2 * row_height + rows->spacing() + rows->contentsMargins().bottom();
        task_rows_area_->setFixedHeight(std::min(task_rows_->sizeHint().height(), two_rows));
    }
    task_rows_area_->setVisible(!tasks_.empty());
    // The window's set size may be too small for the rows and the fields together:
    // it grows rather than squeezing the fields.
    const int needed = root_.minimumSizeHint().height();
    if (!tasks_.empty() && root_.height() < needed) root_.resize(root_.width(), needed);
    if (tasks_.empty()) row_timer_->stop();
}

bool QUORBEncryptorGUI::stop_tasks_and_wait(std::chrono::milliseconds limit) {
    for (const RunningTask& task : tasks_) task.progress->request_stop();
    return task_threads_->wait_until_none(limit);
}

void QUORBEncryptorGUI::encrypt() {
    const auto path = validate_file(true);
    if (!path) return;
    const std::string password = to_utf8(password_->text());
    const std::string memo = to_utf8(memo_->text());
    std::optional<std::filesystem::path> container;
    try {
        container = seal_output_path(*path);
    } catch (const std::exception&) {
        // No lock then; the seal reports the path's problem itself.
    }
    std::string written = container ? path_to_utf8(*container) : std::string();
    run_task(
        [seal = operations_.encrypt, path = *path, password, memo,
         written = std::move(written)](const OperationContext& ctx) -> TaskResult {
            if (passchk(memo, password)) {
                ctx.sink.out << "Error: メモにパスワードが含まれています。\n";
                return {TaskOutcome::memo_refused, {}};
            }
            ctx.sink.out << "暗号化を開始しました。\n";
            seal(path, password, memo, ctx);
            ctx.sink.out << "暗号化が完了しました。\n";
            return {TaskOutcome::done, written};
        },
        trimmed_user(), container,
        {file_name_of(*path), QStringLiteral("暗号化"), OperationKind::seal, from_utf8(*path),
         memo_->text()});
}

void QUORBEncryptorGUI::decrypt() {
    const auto path = validate_file(true);
    if (!path) return;
    if (!is_container_name(*path)) {
        show_error(QStringLiteral("復号対象は .png ファイルのみです。"));
        return;
    }
    const std::string password = to_utf8(password_->text());
    const std::string memo = to_utf8(memo_->text());
    run_task(
        [unseal = operations_.decrypt, restored = operations_.restored_path, path = *path, password,
         memo](const OperationContext& ctx) -> TaskResult {
            ctx.sink.out << "復号を開始しました。\n";
            // The restored file's name comes from the container as it was before the unseal.
            std::string written = restored ? restored(path, ctx.config) : std::string();
            const int status = unseal(path, password, memo, ctx);
            ctx.sink.out << "復号が完了しました。\n";
            if (status == UNSEAL_DECLINED) return {TaskOutcome::nothing_restored, {}};
            return {TaskOutcome::done, std::move(written)};
        },
        trimmed_user(), path_from_utf8(*path),
        {file_name_of(*path), QStringLiteral("復号"), OperationKind::unseal, from_utf8(*path),
         memo_->text()});
}

void QUORBEncryptorGUI::verify_chain() {
    const auto path = validate_file(false);
    if (!path) return;
    run_task(
        [check = operations_.verify_chain,
         path = *path](const OperationContext& ctx) -> TaskResult {
            ctx.sink.out << "チェーン検証を開始しました。\n";
            const bool intact = check(path, ctx);
            ctx.sink.out << "チェーン検証が完了しました。\n";
            return {intact ? TaskOutcome::done : TaskOutcome::history_broken, {}};
        },
        trimmed_user(), std::nullopt,
        {file_name_of(*path), QStringLiteral("チェーン検証"), OperationKind::chain_check,
         from_utf8(*path)});
}

void QUORBEncryptorGUI::metadata_browser() {
    const auto path = validate_file(false);
    if (!path) return;
    std::thread([poster = poster_, self = this, read = operations_.read_metadata, path = *path] {
        auto post_log = [&](const std::string& entry) {
            poster->post([self, entry] { self->log(from_utf8(entry)); });
        };
        try {
            const Json record = read(path);
            post_log("=== PNG メタデータブラウザ ===");
            post_log(to_display_json(record));
            if (record.is_object() && record.contains("original_sha256")) {
                const Json& digest = record["original_sha256"];
                const std::string text = digest.is_string() ? digest.get<std::string>()
                                         : digest.is_null() ? std::string()
                                                            : digest.dump();
                if (!text.empty()) {
                    post_log("\n=== 元データSHA-256 ===");
                    post_log(text);
                }
            }
            post_log("メタデータ表示が完了しました。");
        } catch (...) {
            post_log("ERROR: " + message_of(std::current_exception()));
        }
    }).detach();
}

}  // namespace quorb
