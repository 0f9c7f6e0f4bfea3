#pragma once
// What both windows take from the system's look: dark mode and the font families.
#include <QStringList>

namespace quorb {

// Follows the system's dark mode ("Choose your app mode", stored as AppsUseLightTheme)
// on Windows: asks Qt's Windows platform for dark title bars and its dark palette (Qt
// 6.4 does so only when told, and not when QT_QPA_PLATFORM names a platform already),
// and in dark mode picks the style that draws with the palette's colours, as Windows'
// native style keeps light controls whatever the palette. Both must happen before the
// QApplication exists. Nothing elsewhere.
void follow_system_dark_mode();

// Whether the application's palette is a dark one (light text on dark ground).
bool dark_palette();

// Font families, most wanted first: Meiryo and Consolas come with Windows; elsewhere
// the next installed family is used.
QStringList ui_font_families();
QStringList log_font_families();

// `families` in a style sheet's font-family form, ending with the generic `fallback`.
QString css_font_families(const QStringList& families, const QString& fallback);

}  // namespace quorb
