#pragma once
// The look of the main window: theme choice and one style sheet for the named styles.
#include <QString>

class QWidget;

namespace quorb {

// Property that names a widget's style ("Root.TFrame", "Card.TFrame", "Title.TLabel", ...).
inline constexpr char STYLE_PROPERTY[] = "quorbStyle";

// Tags `widget` with a named style of the sheet.
void set_named_style(QWidget& widget, const char* style);

// Asks for the theme "clam"; when the toolkit has no such style the default stays.
void select_theme();

// Colours, fonts and paddings of every named style, keyed by STYLE_PROPERTY.
QString window_style_sheet();

}  // namespace quorb
