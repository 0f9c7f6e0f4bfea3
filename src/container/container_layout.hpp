#pragma once
// Size arithmetic of the container image: protected bytes -> pixels -> w x h.
#include <cstddef>
#include <cstdint>

namespace quorb {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The smallest near-square image holding ceil(protected_bytes / 3) pixels:
// w = ceil(sqrt(n)), h = ceil(n / w). Throws quorb::Error beyond the PNG limits.
ImageSize image_size_for(std::size_t protected_bytes);

}  // namespace quorb
