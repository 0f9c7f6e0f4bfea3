#pragma once
// Size arithmetic of the container image: compressed bytes -> protected bytes -> pixels
// -> w x h.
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

// What the image is laid out for: the stream's lengths and the image's size.
struct ContainerLayout {
    std::uint64_t compressed_length = 0;
    std::uint64_t protected_length = 0;
    ImageSize size;
};
ContainerLayout container_layout_for(std::uint64_t compressed_length);

}  // namespace quorb
