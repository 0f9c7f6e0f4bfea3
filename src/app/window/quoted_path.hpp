#pragma once
// Paths pasted with double quotes around them, as Explorer's "Copy as path" gives them.
#include <QString>
#include <optional>

class QLineEdit;

namespace quorb {

// The path inside `text` when its trimmed form is wrapped in one pair of double quotes
// and holds no other quote; nothing when `text` is no such path, or when it names an
// existing file as it stands (a file name may hold quotes outside Windows).
std::optional<QString> unquoted_path(const QString& text);

// Makes `field` drop the quotes around a path as soon as such a text stands in it.
void unquote_paths_in(QLineEdit& field);

}  // namespace quorb
