#pragma once
// How the xz stage cuts its input, and what a second writer of the same input may take
// over from the first: the one thing of the xz stage a container's plan carries.
#include <cstddef>
#include <vector>

namespace quorb {

// The pieces an input is cut into: the largest LZMA2 uncompressed chunk.
inline constexpr std::size_t kXzPieceBytes = std::size_t{1} << 16;

// Which 64 KiB pieces a writer stored: a second writer given the same input may take
// them from the first rather than measure every piece again.
struct PieceKinds {
    std::vector<bool> stored;
};

}  // namespace quorb
