#pragma once
// Before a batch is sealed, the password of the field is typed once more: one typo
// would otherwise lock every file of the batch away.
#include <QString>
#include <cstddef>
#include <optional>

class QWidget;

namespace quorb {

// The text typed into the confirmation, or nullopt when the user cancelled.
std::optional<QString> ask_batch_password(std::size_t count, QWidget* parent);

// What the window says when the two do not match; nothing has been sealed.
QString batch_password_mismatch_text();

}  // namespace quorb
