#pragma once
// Start-up steps that make a program behave like any other on the desktop.
#include <QString>

class QLocale;

namespace quorb {

// Ids of the desktop entries; the installed entry, icon and metainfo files carry them.
inline constexpr const char* ENCRYPTOR_DESKTOP_ID = "io.quorb.Encryptor";
inline constexpr const char* TALLYGLASS_DESKTOP_ID = "io.quorb.Tallyglass";

// Names the program's desktop entry (so desktops match its windows to the entry),
// takes the entry's icon from the icon theme as the default window icon, and loads
// Qt's translations for the system locale. Needs the QApplication to exist.
void prepare_desktop_application(const QString& desktop_id);

// Installs Qt's own translations (standard buttons, file dialog) for `locale`;
// false when none are installed for it.
bool load_qt_translations(const QLocale& locale);

// A modal error box titled "エラー", for failures before any window exists.
void show_startup_error(const QString& message);

}  // namespace quorb
