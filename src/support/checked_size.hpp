#pragma once
// Length arithmetic on sizes that a file declares. Such sizes are hostile until
// checked: every sum, product or remainder gives no value rather than a wrapped one.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

namespace quorb {

constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
    return a * b;
}

// True when the product of `factors` is at most `limit`; a product that overflows is
// never within it.
constexpr bool product_within(std::uint64_t limit, std::initializer_list<std::uint64_t> factors) {
    if (std::find(factors.begin(), factors.end(), 0) != factors.end()) return true;
    std::optional<std::uint64_t> product = 1;
    for (const std::uint64_t f : factors) {
        product = checked_mul(*product, f);
        if (!product || *product > limit) return false;
    }
    return true;
}

}  // namespace quorb
