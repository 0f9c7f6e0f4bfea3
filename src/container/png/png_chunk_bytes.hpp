#pragma once
// Reading chunk fields straight from PNG file bytes, for the salvage reader.
#include <cstdint>

namespace quorb::png_bytes {

inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// A chunk type that differs from the four letters of `name` in at most one byte.
inline bool looks_like(const std::uint8_t* type, const char* name) {
    int same = 0;
    for (int i = 0; i < 4; ++i) same += type[i] == static_cast<std::uint8_t>(name[i]);
    return same >= 3;
}

}  // namespace quorb::png_bytes
