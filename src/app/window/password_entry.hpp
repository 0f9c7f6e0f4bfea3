#pragma once
// The password entry of the windows: a masked field with a show/hide button, the
// check that the format can take what is typed, and the confirmation a seal asks for.
#include <QString>
#include <optional>

class QLineEdit;
class QWidget;

namespace quorb {

// A row holding `entry` (made masked) and a button that shows or hides what it holds.
// The row is a child of `parent`; `entry` moves into it.
QWidget* password_row_with_toggle(QLineEdit& entry, QWidget* parent);

// Whether the sealed format can take `password`: one byte per character, so every
// character must lie in Latin-1 (U+0000 to U+00FF).
bool password_encodable(const QString& password);

// What the window says under the field while `password` cannot be used; empty otherwise.
QString password_hint(const QString& password);

// What a seal or unseal button says while the password cannot be used.
QString password_unusable_reason();

// What the window says when the confirmation differs from the first entry.
QString password_mismatch_text();

// Asks for the password once more in a modal dialog over `parent`, with its own
// show/hide button and a live note while the two differ. The text typed there, or
// nothing when the user cancelled. `first` is what the main field holds.
std::optional<QString> ask_password_confirmation(QWidget* parent, const QString& first);

}  // namespace quorb
