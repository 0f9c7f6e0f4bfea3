/*
 * Settles a thread count from an override text when it holds a number in range, and otherwise from
 * the usable cores, so a malformed setting is ignored rather than reported.
 */
#include "support/worker_count.hpp"

#include <algorithm>
#include <charconv>

#include "support/platform/environment.hpp"
#include "support/platform/process.hpp"

namespace quorb {

std::size_t workers_for(std::size_t cores, const std::optional<std::string>& override_text) {
    if (override_text) {
        const std::string& text = *override_text;
        std::size_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The end test refuses trailing characters: "4x" parses as 4 but stops at the x.
        if (error == std::errc{} && end == text.data() + text.size() && count >= 1 &&
            count <= kMaxWorkersOverride) {
            return count;
        }
    }
    return std::clamp<std::size_t>(cores, 1, kMaxWorkers);
}

std::size_t default_workers() {
    return workers_for(usable_cores(), environment_text("QUORB_WORKERS"));
}

}  // namespace quorb
