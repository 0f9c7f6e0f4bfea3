#include "app/window/window_style.hpp"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace quorb {

namespace {

// Meiryo and Consolas come with Windows; elsewhere the next installed family is used.
constexpr char kUiFonts[] =
    R"("Meiryo", "Yu Gothic UI", "Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic", sans-serif)";
constexpr char kLogFonts[] =
    R"("Consolas", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", monospace)";

}  // namespace

void set_named_style(QWidget& widget, const char* style) {
    widget.setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
}

void select_theme() {
    if (QStyle* clam = QStyleFactory::create(QStringLiteral("clam"))) QApplication::setStyle(clam);
}

QString window_style_sheet() {
    const QString ui_fonts = QString::fromLatin1(kUiFonts);
    const QString log_fonts = QString::fromLatin1(kLogFonts);
    return QStringLiteral(R"(
*[quorbStyle="Root.TFrame"] { background-color: #f4f6fb; }
*[quorbStyle="Card.TFrame"] { background-color: #ffffff; }
*[quorbStyle="Title.TLabel"] {
    background-color: #f4f6fb; font-family: %1; font-size: 18pt; font-weight: bold; }
*[quorbStyle="Sub.TLabel"] {
    background-color: #f4f6fb; color: #667085; font-family: %1; font-size: 9pt; }
*[quorbStyle="Field.TLabel"] {
    background-color: #ffffff; font-family: %1; font-size: 9pt; font-weight: bold; }
*[quorbStyle="Hint.TLabel"] {
    background-color: #ffffff; color: #667085; font-family: %1; font-size: 8pt; }
QLabel#password_hint { color: #b42318; }
QPushButton { font-family: %1; font-size: 9pt; padding: 5px; }
QPushButton[quorbStyle="Primary.TButton"] { font-weight: bold; }
QLineEdit { padding: 4px; lineedit-password-character: 9679; }
QPlainTextEdit#log_area { font-family: %2; font-size: 9pt; border: 0px; }
)")
        .arg(ui_fonts, log_fonts);
}

}  // namespace quorb
