#pragma once
// Arithmetic in GF(2^8) with the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
#include <array>
#include <cstdint>

namespace quorb::gf256 {

struct Tables {
    std::array<std::uint8_t, 512> exp{};  // doubled so exp[log a + log b] needs no modulo
    std::array<int, 256> log{};
};

constexpr Tables make_tables() {
    Tables t;
    unsigned value = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<std::uint8_t>(value);
        t.log[value] = i;
        value <<= 1;
        if (value & 0x100) value ^= 0x11D;
    }
    for (int i = 255; i < 512; ++i) t.exp[i] = t.exp[i - 255];
    t.log[0] = -1;
    return t;
}

inline constexpr Tables tables = make_tables();

constexpr std::uint8_t mul(std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return tables.exp[tables.log[a] + tables.log[b]];
}

// alpha^e for any e >= 0.
constexpr std::uint8_t pow_alpha(unsigned e) {
    return tables.exp[e % 255];
}

}  // namespace quorb::gf256
