/*
 * Renders a UTC microsecond count as local wall-clock time plus the offset in force at that
 * moment.
 */
#include "desktop/local_time.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>

namespace quorb {

QString local_time_text(std::int64_t utc_micros) {
    // Rounds down, also before 1970: -1 microsecond gives 0 - 1 = -1 ms, the last second of 1969
    // in UTC.
    const std::int64_t millis = utc_micros / 1000 - (utc_micros % 1000 < 0 ? 1 : 0);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::systemTimeZone());
    const int offset = local.offsetFromUtc() / 60;
    const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" (UTC%1%2:%3)")
               .arg(sign)
               .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
               .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace quorb
