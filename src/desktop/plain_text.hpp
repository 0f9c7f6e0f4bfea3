#pragma once
// Text from a file (a container's record, a file name, an error message) shown in a
// widget. Qt reads a label's, a message box's or a tool tip's text as HTML when it looks
// like markup, and then loads every <img src> it names, a network share included; so
// every such text goes through these, which show it as the characters it holds.
#include <QMessageBox>
#include <QString>

class QLabel;

namespace quorb {

// Control characters and bidirectional formatting characters shown as escapes
// (\x1b, \u202e), so that no name appears reversed; line feeds are kept.
QString visible_text(const QString& text);

// Sets the label to show `text` as plain text.
void set_plain_text(QLabel& label, const QString& text);

// A tool tip showing `text` as plain text (tool tips have no text format of their own).
QString plain_tool_tip(const QString& text);

// Makes the box show its text and informative text as plain text; call after setting
// them.
void make_plain(QMessageBox& box);

// A modal message box with plain texts; returns the button pressed.
QMessageBox::StandardButton show_plain_message(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton default_button = QMessageBox::NoButton);

}  // namespace quorb
