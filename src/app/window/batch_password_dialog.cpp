/*
 * Asks for the password of a batch once more in a modal dialog and hands back what was typed. It
 * does not compare the two entries: that is left to the caller, for whom the mismatch message is
 * kept here.
 */
#include "app/window/batch_password_dialog.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorb {

QString batch_password_mismatch_text() {
    return QStringLiteral("パスワードが一致しません。何も暗号化していません。");
}

std::optional<QString> ask_batch_password(std::size_t count, QWidget* parent) {
    // The dialog lives on the stack and owns the widgets created below, so they go with it on
    // either return.
    QDialog box(parent);
    box.setObjectName(QStringLiteral("batch_password"));
    box.setWindowTitle(QStringLiteral("パスワードの確認"));
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(QStringLiteral("%1 件のファイルを同じパスワードで暗号化します。\n"
                                           "確認のため、パスワードをもう一度入力してください。")
                                .arg(count),
                            &box);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    auto* entry = new QLineEdit(&box);
    entry->setObjectName(QStringLiteral("batch_password_entry"));
    entry->setEchoMode(QLineEdit::Password);
    entry->setAccessibleName(QStringLiteral("パスワード（確認）"));
    layout->addWidget(entry);
    auto* show = new QCheckBox(QStringLiteral("入力した文字を表示する(&S)"), &box);
    // Switches the display alone; the text typed so far stays in the field.
    QObject::connect(show, &QCheckBox::toggled, entry, [entry](bool visible) {
        entry->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    });
    layout->addWidget(show);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("暗号化"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    entry->setFocus();
    // exec blocks until the dialog closes, and Escape or closing the window counts as a cancel.
    // Accepting an empty field returns an empty string, not nullopt, so callers must tell the two
    // apart.
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return entry->text();
}

}  // namespace quorb
