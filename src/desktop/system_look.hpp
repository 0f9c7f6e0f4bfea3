#pragma once
// What both windows take from the system's look: dark mode and the font families.
#include <QStringList>

namespace quorb {

// Asks Qt's Windows platform to follow the system's dark mode ("Choose your app mode",
// stored as AppsUseLightTheme) with its title bars and its palette. Qt 6.4 does so only
// when told; it must be told before the QApplication exists. Nothing elsewhere, and
// nothing when QT_QPA_PLATFORM already names a platform.
void ask_for_system_dark_mode();

// Whether the application's palette is a dark one (light text on dark ground).
bool dark_palette();

// In the system's dark mode, the style that draws with the palette's colours: Windows'
// native style keeps light controls whatever the palette. Needs the QApplication.
void use_style_of_system_mode();

// Font families, most wanted first: Meiryo and Consolas come with Windows; elsewhere
// the next installed family is used.
QStringList ui_font_families();
QStringList log_font_families();

// `families` in a style sheet's font-family form, ending with the generic `fallback`.
QString css_font_families(const QStringList& families, const QString& fallback);

}  // namespace quorb
