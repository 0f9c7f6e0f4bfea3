#pragma once
// History times as people read them: in the desktop's time zone, with its UTC offset.
#include <QString>
#include <cstdint>

namespace quorb {

// "2025-01-31 18:15:42 (UTC+09:00)" for 09:15:42 UTC on a desktop in Tokyo.
QString local_time_text(std::int64_t utc_micros);

}  // namespace quorb
