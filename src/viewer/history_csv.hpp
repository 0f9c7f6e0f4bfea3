#pragma once
// The history as a CSV file that a spreadsheet opens safely.
#include <QString>

namespace quorb {

// One field of a CSV line. A text that a spreadsheet would take for a formula (one
// beginning with =, +, -, @, a tab or a carriage return) gets a leading apostrophe,
// so the spreadsheet shows it as text; control and direction characters are escaped
// (\x1b, \n, \u202e); the field is quoted when it holds a separator or a quote.
QString csv_field(const QString& text);

// Where the export dialog starts: "<container>_history.csv" in the container's folder
// (empty when no container is shown).
QString suggested_csv_path(const QString& container);

// `path` with ".csv" added unless it already ends so (in any letter case).
QString with_csv_suffix(const QString& path);

}  // namespace quorb
