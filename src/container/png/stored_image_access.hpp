#pragma once
// Random access to the pixel bytes of an 8-bit RGB PNG whose image data is a zlib stream
// of stored deflate blocks, every row filtered with None: the writer's own layout. The
// chunks are laid out from the first one's length, each header checked when a read
// reaches it (else walked once, a few bytes each). The block headers are walked only
// where a read needs them: from the stream's start for the image's start, and from a
// block found near a read's place to the stream's end for its end, so reading the end
// of a large image touches no page of the rest. Checksums are not compared: the
// caller's parity checks what it reads.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "support/bytes.hpp"

namespace quorb {

// The file at `png_path` open for reading, closed with its last owner; nullptr where it
// cannot be opened.
std::shared_ptr<std::FILE> open_shared_for_reading(const std::filesystem::path& png_path);

class StoredImageAccess {
  public:
    // Nullopt when the file cannot be read or does not have the layout.
    static std::optional<StoredImageAccess> open(const std::filesystem::path& png_path);
    // The same over `file`, the file at `png_path` open for reading, which the access
    // shares (its reads are positional: whatever else reads the file does not disturb them).
    static std::optional<StoredImageAccess> open(std::shared_ptr<std::FILE> file,
                                                 const std::filesystem::path& png_path);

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
    // Lays the IDAT chunks out from the first, at `first`, each `length` long but the
    // last: false when the last one and IEND are not where that puts them.
    bool lay_out_chunks(std::uint64_t first, std::uint64_t length, std::uint64_t file_size);
    // Checks the headers of the chunks zlib bytes [at, at + length) lie in, once each.
    bool check_chunks(std::uint64_t at, std::uint64_t length) const;
    // Walks the blocks on from the head's end until they hold filtered byte `to`.
    bool walk_head(std::uint64_t to) const;
    // Maps the blocks from one that starts before filtered byte `at` to the stream's end.
    bool map_tail(std::uint64_t at) const;
    // The blocks from zlib offset `from` to the stream's end, when they chain exactly to
    // it; nullopt otherwise.
    std::optional<std::vector<Span>> chain_to_end(std::uint64_t from) const;

    std::shared_ptr<std::FILE> file_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint64_t filtered_length_ = 0;  // the filter bytes and rows
    std::uint64_t zlib_length_ = 0;
    std::uint64_t max_blocks_ = 0;
    std::vector<Span> chunks_;                 // IDAT data: zlib stream offset -> file offset
    mutable std::vector<bool> chunk_checked_;  // of laid-out chunks; empty when walked
    // Stored blocks, filtered image data offset -> zlib offset, filled as reads need
    // them (hence mutable): the head from the stream's start, the tail up to its end.
    struct Head {
        std::vector<Span> blocks;
        std::uint64_t next = 2;      // zlib offset of the next header
        std::uint64_t filtered = 0;  // filtered bytes the blocks hold
        std::uint64_t walked = 0;    // headers read
        bool ended = false;          // the final block was reached
    };
    mutable Head head_;
    mutable std::vector<Span> tail_;
};

}  // namespace quorb
