/*
 * Gives the main window its look through dynamic properties: widgets are tagged with a style name,
 * and the sheet's attribute selectors match that tag. Fonts and the light or dark colours are read
 * when the sheet is built, so a later palette change needs a newly built sheet.
 */
#include "app/window/window_style.hpp"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "desktop/system_look.hpp"

namespace quorb {

namespace {

// The ground, card and muted-text colours of the light and the dark look.
struct Colours {
    const char* ground;
    const char* card;
    const char* muted;
    const char* warning;
};
constexpr Colours kLight{"#f4f6fb", "#ffffff", "#667085", "#b42318"};
constexpr Colours kDark{"#1e2129", "#2a2e38", "#a3abbd", "#f97066"};

}  // namespace

void set_named_style(QWidget& widget, const char* style) {
    // Qt does not re-evaluate property selectors by itself, so a tag changed after the widget was
    // polished shows only once it is polished again.
    widget.setProperty(STYLE_PROPERTY, QString::fromLatin1(style));
}

void select_theme() {
    if (QStyle* clam = QStyleFactory::create(QStringLiteral("clam"))) QApplication::setStyle(clam);
}

QString window_style_sheet() {
    const QString ui_fonts = css_font_families(ui_font_families(), QStringLiteral("sans-serif"));
    const QString log_fonts = css_font_families(log_font_families(), QStringLiteral("monospace"));
    const Colours colours = dark_palette() ? kDark : kLight;
    // Placeholders follow the argument order: %1 window fonts, %2 log fonts, %3 ground, %4 card,
    // %5 muted, %6 warning. The id selector for password_hint outranks the attribute selectors, so
    // its colour wins over a muted one.
    return QStringLiteral(R"(
*[quorbStyle="Root.TFrame"] { background-color: %3; }
*[quorbStyle="Card.TFrame"] { background-color: %4; }
*[quorbStyle="Title.TLabel"] {
    background-color: %3; font-family: %1; font-size: 18pt; font-weight: bold; }
*[quorbStyle="Sub.TLabel"] {
    background-color: %3; color: %5; font-family: %1; font-size: 9pt; }
*[quorbStyle="Field.TLabel"] {
    background-color: %4; font-family: %1; font-size: 9pt; font-weight: bold; }
*[quorbStyle="Hint.TLabel"] {
    background-color: %4; color: %5; font-family: %1; font-size: 8pt; }
QLabel#password_hint { color: %6; }
QPushButton { font-family: %1; font-size: 9pt; padding: 5px; }
QPushButton[quorbStyle="Primary.TButton"] { font-weight: bold; }
QLineEdit { padding: 4px; lineedit-password-character: 9679; }
QPlainTextEdit#log_area { font-family: %2; font-size: 9pt; border: 0px; }
)")
        .arg(ui_fonts, log_fonts, QLatin1String(colours.ground), QLatin1String(colours.card),
             QLatin1String(colours.muted), QLatin1String(colours.warning));
}

}  // namespace quorb
