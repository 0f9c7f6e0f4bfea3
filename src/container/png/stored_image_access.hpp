#pragma once
// Random access to the pixel bytes of an 8-bit RGB PNG whose image data is a zlib stream
// of stored deflate blocks, every row filtered with None: the writer's own layout. The
// chunk and block headers are walked once (a few bytes each); then any range of pixel
// bytes is read where it lies, without the rest of the image. Checksums are not
// compared: the caller's parity checks what it reads.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "support/bytes.hpp"

namespace quorb {

class StoredImageAccess {
  public:
    // Nullopt when the file cannot be read or does not have the layout.
    static std::optional<StoredImageAccess> open(const std::filesystem::path& png_path);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Pixel bytes [from, from + out.size()): false where the file cannot give them or a
    // row they touch is not filtered with None.
    bool read_pixels(std::uint64_t from, std::span<std::uint8_t> out) const;

  private:
    struct Span {
        std::uint64_t logical;  // offset in the stream this span continues
        std::uint64_t file;     // where its bytes lie: in the file, or in the zlib stream
        std::uint64_t length;
    };
    StoredImageAccess() = default;
    bool read_file(std::uint64_t at, std::uint8_t* out, std::size_t length) const;
    bool read_zlib(std::uint64_t at, std::uint8_t* out, std::size_t length) const;
    bool read_filtered(std::uint64_t at, std::uint8_t* out, std::size_t length) const;

    std::shared_ptr<std::FILE> file_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::vector<Span> chunks_;  // IDAT data: zlib stream offset -> file offset
    std::vector<Span> blocks_;  // stored blocks: filtered image data offset -> zlib offset
};

}  // namespace quorb
