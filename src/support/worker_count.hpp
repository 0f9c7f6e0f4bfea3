#pragma once
// How many threads an operation's data-parallel work may keep busy.
#include <cstddef>
#include <optional>
#include <string>

namespace quorb {

// Past this many, the stages around the split work set the pace, not its threads.
inline constexpr std::size_t kMaxWorkers = 8;
// The most an override may ask for.
inline constexpr std::size_t kMaxWorkersOverride = 64;

// The cores the process may run on, at most kMaxWorkers; the environment variable
// QUORB_WORKERS (a whole number from 1 to kMaxWorkersOverride) sets it instead, for tests
// and measurements.
std::size_t default_workers();

// The rule itself: `cores` capped, unless `override_text` is a count in range.
std::size_t workers_for(std::size_t cores, const std::optional<std::string>& override_text);

}  // namespace quorb
