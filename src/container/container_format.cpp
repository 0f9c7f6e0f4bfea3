/*
 * Computes the full read's data limit, which stops at the 64-bit maximum instead of wrapping
 * around.
 */
#include "container/container_format.hpp"

#include <limits>

#include "support/checked_size.hpp"

namespace quorb {

std::uint64_t max_data_length(std::uint64_t compressed_length) {
    return checked_add(compressed_length, MAX_EXPANSION_BYTES)
        .value_or(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace quorb
