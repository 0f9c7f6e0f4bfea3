/*
 * Turns stored texts into CSV fields and settles where the export goes: one helper proposes a path
 * beside the container, the other completes the path that was chosen.
 */
#include "viewer/history_csv.hpp"

#include <QDir>
#include <QFileInfo>

#include "support/safe_text.hpp"

namespace quorb {

QString csv_field(const QString& text) {
    QString field = QString::fromStdString(printable_text(text.toStdString()));
    static const QString formula_starts = QStringLiteral("=+-@\t\r");
    // Tested on the original text, since a leading tab or carriage return has been escaped in
    // `field` by now and would go unnoticed there.
    if (!text.isEmpty() && formula_starts.contains(text.front())) {
        field.prepend(QLatin1Char('\''));
    }
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))) return field;
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString suggested_csv_path(const QString& container) {
    const QString trimmed = container.trimmed();
    if (trimmed.isEmpty()) return {};
    const QFileInfo info(trimmed);
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("_history.csv"));
}

QString with_csv_suffix(const QString& path) {
    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) return path;
    return path + QStringLiteral(".csv");
}

}  // namespace quorb
