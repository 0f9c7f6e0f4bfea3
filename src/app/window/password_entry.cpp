/*
 * Builds the masked password field with its show/hide button, decides which passwords can be used,
 * and runs the modal dialog that asks for the password again. The dialog uses the same row builder
 * as any other caller, so both fields behave alike. The dialog only collects text: it points out a
 * difference while the user types but does not block acceptance, so comparing the two entries is
 * left to the caller.
 */
#include "app/window/password_entry.hpp"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/window/window_style.hpp"

namespace quorb {

// Set the object name of `entry` before calling, because the button's name is derived from it
// once: "password_again" gives "password_again_toggle".
QWidget* password_row_with_toggle(QLineEdit& entry, QWidget* parent) {
    auto* row = new QWidget(parent);
    set_named_style(*row, "Card.TFrame");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    entry.setParent(row);
    entry.setEchoMode(QLineEdit::Password);
    layout->addWidget(&entry, 1);
    auto* toggle = new QPushButton(QStringLiteral("表示"), row);
    toggle->setObjectName(entry.objectName() + QStringLiteral("_toggle"));
    toggle->setCheckable(true);
    // Push buttons in a dialog are auto-default and would take over Enter when focused; this
    // leaves Enter to the dialog's default button.
    toggle->setAutoDefault(false);
    toggle->setToolTip(QStringLiteral("入力したパスワードを表示します"));
    toggle->setAccessibleName(QStringLiteral("パスワードを表示"));
    // With `entry` as context, the connection ends when the entry is destroyed, so the captured
    // reference is not used after that.
    QObject::connect(toggle, &QPushButton::toggled, &entry, [&entry, toggle](bool shown) {
        entry.setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setText(shown ? QStringLiteral("隠す") : QStringLiteral("表示"));
    });
    layout->addWidget(toggle);
    return row;
}

// Checks UTF-16 units as typed, without normalising: "é" as U+00E9 passes, but "e" followed by the
// combining accent U+0301 fails. An empty password passes, so emptiness has to be checked
// elsewhere.
bool password_encodable(const QString& password) {
    // Characters beyond the BMP come as surrogates, which lie above U+00FF too.
    for (const QChar c : password) {
        if (c.unicode() > 0xFF) return false;
    }
    return true;
}

QString password_hint(const QString& password) {
    if (password_encodable(password)) return {};
    return QStringLiteral(
        "パスワードに使えない文字が含まれています。使えるのは半角の英数字・記号と、é "
        "などの西欧文字（Latin-1）だけです（日本語や全角文字は使えません）。");
}

QString password_unusable_reason() {
    return QStringLiteral("パスワードに使えない文字が含まれているため、実行できません。");
}

QString password_mismatch_text() {
    return QStringLiteral(
        "確認のために入力したパスワードが一致しません。暗号化は行っていません"
        "（ファイルはそのままです）。");
}

// The result may differ from `first`, and may be an empty string, which is not the same as the
// nullopt of a cancelled dialog.
std::optional<QString> ask_password_confirmation(QWidget* parent, const QString& first) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("password_confirmation"));
    dialog.setWindowTitle(QStringLiteral("パスワードの確認"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(
        QStringLiteral("入力ミスがあると復号できなくなるため、確認のためにパスワードをもう一度"
                       "入力してください。"),
        &dialog);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    auto* again = new QLineEdit(&dialog);
    // Named before the row is built, as the toggle copies the name.
    again->setObjectName(QStringLiteral("password_again"));
    prompt->setBuddy(again);
    layout->addWidget(password_row_with_toggle(*again, &dialog));
    auto* note = new QLabel(&dialog);
    note->setObjectName(QStringLiteral("password_again_note"));
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("暗号化"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Said once the second entry is as long as the first, not at every key on the way.
    const auto update_note = [note, again, first] {
        const QString typed = again->text();
        note->setText(typed.size() >= first.size() && typed != first
                          ? QStringLiteral("最初に入力したパスワードと一致しません。")
                          : QString());
    };
    QObject::connect(again, &QLineEdit::textChanged, &dialog, update_note);
    update_note();
    dialog.resize(420, dialog.sizeHint().height());
    again->setFocus(Qt::OtherFocusReason);
    // Blocks in a nested event loop until the dialog closes; Escape counts as cancelling too. The
    // text is read while the dialog, and with it the field, still exists.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return again->text();
}

}  // namespace quorb
