/*
 * Creates the main window's widgets and stacks them from top to bottom: heading, input card,
 * action buttons, task rows and log. Small helpers make single styled or named widgets, the build
 * functions group them into sections, and the widgets the window needs later are stored in the
 * layout struct that is handed back. The struct owns nothing: Qt's parent ownership ties the
 * widgets to the root, so the stored pointers must not be used after it is gone.
 */
#include "app/window/main_window_layout.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include "app/window/password_entry.hpp"
#include "app/window/window_style.hpp"

namespace quorb {
namespace {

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

// The name becomes the Qt object name, which findChild() and style sheet selectors match, so
// changing one can break code that looks it up.
QLineEdit* entry(const char* name, QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    return line;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* push = new QPushButton(text, parent);
    push->setObjectName(QString::fromLatin1(name));
    // Inside a dialog Qt would make the button auto-default and let Enter press it; this rules
    // that out.
    push->setAutoDefault(false);
    return push;
}

// Makes `label` name `field` to screen readers.
void name_by_label(QLabel* label, QWidget* field) {
    // The buddy link alone serves the user and memo fields, which share the card with their
    // labels. The file path and the log sit one frame deeper and get the name set as well.
    label->setBuddy(field);
    // Screen readers look for the buddy label among the field's siblings only.
    if (field->parentWidget() != label->parentWidget()) field->setAccessibleName(label->text());
}

QWidget* build_header(QWidget* outer) {
    auto* header = styled_frame("Root.TFrame", outer);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    header_layout->setSpacing(0);
    header_layout->addWidget(
        styled_label(QStringLiteral("QUORB Encryptor"), "Title.TLabel", header));
    header_layout->addSpacing(2);
    header_layout->addWidget(styled_label(QStringLiteral("PNG形式に暗号化し履歴情報を保持します。"),
                                          "Sub.TLabel", header));
    return header;
}

QWidget* build_input_card(QWidget* outer, const QString& user, MainWindowLayout& w) {
    auto* card = styled_frame("Card.TFrame", outer);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    card_layout->setSpacing(0);
    // `field` is what goes into the layout, `entry` the input that the label names. They differ
    // where the input sits in a row with a button, as the file path does; for the user and memo
    // fields the same widget is passed twice.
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
    w.file_path = entry("file_path", file_row);
    file_layout->addWidget(w.file_path, 1);
    w.browse = button(QStringLiteral("参照"), "browse_button", file_row);
    file_layout->addWidget(w.browse);
    // No gap here, because the preview follows directly and the 10 after it stays even while it is
    // hidden: the distance to the next label is then 0 + 10, the same as below the user field.
    add_field(QStringLiteral("対象ファイル"), file_row, w.file_path, 0);
    // For a .png: what it is, read on a worker while the user types the password.
    w.preview = styled_label(QString(), "Hint.TLabel", card);
    w.preview->setObjectName(QStringLiteral("file_preview"));
    w.preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    w.preview->hide();
    card_layout->addWidget(w.preview);
    card_layout->addSpacing(10);

    w.password = entry("password", card);
    // The row is built while the arguments are evaluated, so whatever parent it gives the password
    // is in place before name_by_label() compares parents.
    add_field(QStringLiteral("パスワード"), password_row_with_toggle(*w.password, card), w.password,
              0);
    w.password_hint = styled_label(QString(), "Hint.TLabel", card);
    w.password_hint->setObjectName(QStringLiteral("password_hint"));
    w.password_hint->setWordWrap(true);
    w.password_hint->hide();
    card_layout->addWidget(w.password_hint);
    card_layout->addSpacing(10);

    w.user = entry("user", card);
    w.user->setText(user);
    add_field(QStringLiteral("ユーザー名"), w.user, w.user, 10);

    w.memo = entry("memo", card);
    add_field(QStringLiteral("メモ"), w.memo, w.memo, 2);
    card_layout->addWidget(styled_label(QStringLiteral("メモにパスワードを含めると停止します。"),
                                        "Hint.TLabel", card));
    card_layout->addSpacing(10);
    return card;
}

QWidget* build_action_row(QWidget* outer, MainWindowLayout& w) {
    auto* actions = styled_frame("Root.TFrame", outer);
    auto* action_layout = new QHBoxLayout(actions);
    action_layout->setContentsMargins(0, 0, 0, 0);
    action_layout->setSpacing(0);
    // The widgets are made in the order they stand in the row, as Qt's default Tab order follows
    // creation.
    w.seal = button(QStringLiteral("暗号化"), "encrypt_button", actions);
    set_named_style(*w.seal, "Primary.TButton");
    w.delete_original = new QCheckBox(QStringLiteral("暗号化後に元のファイルを削除"), actions);
    w.delete_original->setObjectName(QStringLiteral("delete_original"));
    w.delete_original->setToolTip(
        QStringLiteral("オンのとき、暗号化したコンテナを読み戻して元に戻せることを確かめて"
                       "から、元のファイルを削除します（config.ini の delete_original）。"));
    w.unseal = button(QStringLiteral("復号"), "decrypt_button", actions);
    w.verify = button(QStringLiteral("チェーン検証"), "verify_button", actions);
    w.metadata = button(QStringLiteral("メタデータ"), "metadata_button", actions);
    w.repair = button(QStringLiteral("修復"), "repair_button", actions);
    // Only the button is hidden; its 12 of spacing stays in the row. As it is part of the layout
    // all the same, showing it is enough to make it appear in its place.
    w.repair->hide();
    w.clear = button(QStringLiteral("ログ消去"), "clear_button", actions);
    action_layout->addWidget(w.seal);
    action_layout->addSpacing(6);
    action_layout->addWidget(w.delete_original);
    for (QPushButton* push : {w.unseal, w.verify, w.metadata, w.repair}) {
        action_layout->addSpacing(12);  // 6 after the previous button, 6 before this one
        action_layout->addWidget(push);
    }
    action_layout->addSpacing(6);
    action_layout->addStretch(1);
    action_layout->addWidget(w.clear);
    return actions;
}

// One row per running task; hidden, and so taking no room, while none runs.
QWidget* build_task_rows(QWidget* outer, MainWindowLayout& w) {
    w.task_rows = styled_frame("Root.TFrame", outer);
    w.task_rows->setObjectName(QStringLiteral("task_rows"));
    auto* rows_layout = new QVBoxLayout(w.task_rows);
    // The lower margin of 12 belongs to the scrolled content, so it goes when the area is hidden:
    // then only the column's own 12 parts buttons and log, while shown rows have 12 above and 12
    // below.
    rows_layout->setContentsMargins(0, 0, 0, 12);
    rows_layout->setSpacing(6);
    // Beyond two rows the rows scroll, so the fields above keep their height in the
    // window's fixed size.
    w.task_rows_area = new QScrollArea(outer);
    w.task_rows_area->setObjectName(QStringLiteral("task_rows_area"));
    w.task_rows_area->setFrameShape(QFrame::NoFrame);
    w.task_rows_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.task_rows_area->setWidgetResizable(true);
    // The layout must already be on the widget here, as Qt's scroll area expects it before this
    // call. The area takes ownership, replacing the parent `outer` given above, and w.task_rows
    // still points to the rows.
    w.task_rows_area->setWidget(w.task_rows);
    w.task_rows_area->viewport()->setAutoFillBackground(false);
    // The area has to be hidden, not just the rows inside it, for the column to give its space
    // back.
    w.task_rows_area->hide();
    return w.task_rows_area;
}

QWidget* build_log_card(QWidget* outer, MainWindowLayout& w) {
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
    w.log_area = new QPlainTextEdit(log_frame);
    w.log_area->setObjectName(QStringLiteral("log_area"));
    name_by_label(log_label, w.log_area);
    w.log_area->setTabChangesFocus(true);  // keyboard users can leave the log
    // Only the window writes the log: a password typed here by mistake would stand on
    // screen in plain text. Selecting and copying still work, also from the keyboard.
    w.log_area->setReadOnly(true);
    // Comes after setReadOnly(), because that call replaces the interaction flags with its own.
    w.log_area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The log gives up its height first when task rows need room.
    w.log_area->setMinimumHeight(48);
    w.log_area->setFrameShape(QFrame::NoFrame);
    // Long lines run on to the side, and both bars are always there, so the text area doesn't
    // change size as lines arrive.
    w.log_area->setLineWrapMode(QPlainTextEdit::NoWrap);
    w.log_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w.log_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_frame_layout->addWidget(w.log_area);
    log_layout->addWidget(log_frame, 1);
    return log_card;
}

}  // namespace

// `root` must not have a layout yet, since Qt refuses a second one on the same widget. The order
// of the build calls is the order on screen, and only the log is added with a stretch, so it takes
// up the spare height. `user` is just the starting text of the user field.
MainWindowLayout build_main_window_layout(QWidget& root, const QString& user) {
    MainWindowLayout w;
    auto* root_layout = new QVBoxLayout(&root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    auto* outer = styled_frame("Root.TFrame", &root);
    root_layout->addWidget(outer);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    column->addWidget(build_header(outer));
    column->addSpacing(10);
    column->addWidget(build_input_card(outer, user, w));
    column->addSpacing(12);
    column->addWidget(build_action_row(outer, w));
    column->addSpacing(12);
    column->addWidget(build_task_rows(outer, w));
    column->addWidget(build_log_card(outer, w), 1);
    return w;
}

}  // namespace quorb
