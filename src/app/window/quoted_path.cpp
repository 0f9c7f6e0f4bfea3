/*
 * Strips one pair of surrounding double quotes from the text of a line edit, by testing the text
 * on each change and writing the bare path back.
 */
#include "app/window/quoted_path.hpp"

#include <QLineEdit>
#include <filesystem>
#include <system_error>

#include "app/window/window_text.hpp"
#include "support/paths.hpp"
#include "support/utf8.hpp"

namespace quorb {

std::optional<QString> unquoted_path(const QString& text) {
    const QString trimmed = from_utf8(trim_unicode(to_utf8(text)));
    // A lone quote both starts and ends the text, hence the length check.
    if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('"')) ||
        !trimmed.endsWith(QLatin1Char('"'))) {
        return std::nullopt;
    }
    const QString inside = trimmed.mid(1, trimmed.size() - 2);
    if (inside.contains(QLatin1Char('"'))) return std::nullopt;
    std::error_code ec;
    if (std::filesystem::exists(path_from_utf8(to_utf8(trimmed)), ec)) return std::nullopt;
    return inside;
}

void unquote_paths_in(QLineEdit& field) {
    QObject::connect(&field, &QLineEdit::textChanged, &field, [&field](const QString& text) {
        // setText() emits textChanged again, so this handler runs once more; the inner text holds
        // no quote, and that pass changes nothing.
        if (const auto path = unquoted_path(text)) field.setText(*path);
    });
}

}  // namespace quorb
