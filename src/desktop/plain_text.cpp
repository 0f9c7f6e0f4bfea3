/*
 * Runs text through printable_text, then keeps Qt from reading the result as markup: labels and
 * message boxes are switched to Qt::PlainText, while tool tips get escaped HTML.
 * show_plain_message fills its box first, since make_plain rewrites the texts already there.
 */
#include "desktop/plain_text.hpp"

#include <QLabel>

#include "support/safe_text.hpp"

namespace quorb {

QString visible_text(const QString& text) {
    return QString::fromStdString(printable_text(text.toStdString(), LineFeeds::kept));
}

void set_plain_text(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(visible_text(text));
}

QString plain_tool_tip(const QString& text) {
    // Wrapping an empty text would give a non-empty tip, and Qt leaves a tool tip out only when
    // its string is empty.
    if (text.isEmpty()) return text;
    // Markup of our own around the escaped text: the tip shows exactly the characters.
    return QStringLiteral("<qt>") + visible_text(text).toHtmlEscaped() + QStringLiteral("</qt>");
}

void make_plain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    box.setText(visible_text(box.text()));
    if (!box.informativeText().isEmpty()) {
        box.setInformativeText(visible_text(box.informativeText()));
        // The box gives its informative label no format of its own.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
}

QMessageBox::StandardButton show_plain_message(QWidget* parent, QMessageBox::Icon icon,
                                               const QString& title, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    make_plain(box);
    // The box holds standard buttons only, so the int from exec() is a StandardButton value.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace quorb
