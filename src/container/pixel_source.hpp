#pragma once
// Where a container's protected bytes are read from, front to back.
#include <cstddef>
#include <cstdint>

namespace quorb {

// Where the protected bytes come from: libpng row by row, or an image held whole.
class PixelSource {
  public:
    virtual ~PixelSource() = default;
    // Reads about `wanted` (> 0) pixel bytes to `out` and says how many: at least one, less
    // than wanted + slack(), never more than the image holds. Throws quorb::Error when the
    // image does not read.
    virtual std::size_t read_some(std::uint8_t* out, std::size_t wanted) = 0;
    virtual std::size_t slack() const = 0;
    // Reads what is left of the file, so that its faults are found as a whole read finds them.
    virtual void finish() = 0;
};

}  // namespace quorb
