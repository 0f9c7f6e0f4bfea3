/*
 * Reports every limit as unavailable and every measurement as unknown, so that callers can tell
 * "not supported here" from a real result.
 */
#include "common/process_limits.hpp"

namespace quorb::test {

bool can_limit_address_space() {
    return false;
}

bool can_limit_file_size() {
    return false;
}

bool limit_address_space(std::uint64_t) {
    return false;
}

bool limit_file_size(std::uint64_t) {
    return false;
}

std::optional<std::uint64_t> peak_resident_bytes() {
    return std::nullopt;
}

std::optional<std::uint64_t> bytes_read_so_far() {
    return std::nullopt;
}

}  // namespace quorb::test
