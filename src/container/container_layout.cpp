/*
 * Turns a compressed length into the protected length and then the image size, in whole-number
 * arithmetic that rounds up so the pixels hold every byte.
 */
#include "container/container_layout.hpp"

#include <cmath>

#include "container/parity/reed_solomon.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Smallest w with w * w >= n, exact for every 64-bit n that matters here.
std::uint64_t ceil_sqrt(std::uint64_t n) {
    // The floating-point root is only a first guess; the two loops step it below the answer, then
    // up to it: for 9, 3 drops to 2 and returns to 3.
    auto w = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (w > 0 && w * w >= n) --w;
    while (w * w < n) ++w;
    return w;
}

}  // namespace

ImageSize image_size_for(std::size_t protected_bytes) {
    const std::uint64_t pixels = (std::uint64_t{protected_bytes} + 2) / 3;
    const std::uint64_t width = ceil_sqrt(pixels);
    // No bytes give 0 x 0 without dividing by zero; 1,000 bytes need 334 pixels, so 19 x 18.
    const std::uint64_t height = width == 0 ? 0 : (pixels + width - 1) / width;
    if (width > 0x7fffffff) throw Error("Data too large for a PNG image");
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

ContainerLayout container_layout_for(std::uint64_t compressed_length) {
    ContainerLayout layout;
    layout.compressed_length = compressed_length;
    layout.protected_length = rs::protected_length(static_cast<std::size_t>(compressed_length));
    layout.size = image_size_for(static_cast<std::size_t>(layout.protected_length));
    return layout;
}

}  // namespace quorb
