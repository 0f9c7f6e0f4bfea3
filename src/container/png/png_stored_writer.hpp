#pragma once
// The container's image written byte for byte as libpng writes an 8-bit RGB image at
// compression level 0 with filter None, at the cost of a copy: libpng writes the header
// chunks, zlib (raw deflate, which only copies) lays out the stored blocks exactly as it
// would inside libpng, and the checksums — CRC-32 of every chunk, Adler-32 of the zlib
// stream — come from ISA-L's SIMD code instead of zlib's.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "container/png/png_writer.hpp"
#include "support/bytes.hpp"
#include "support/file_io.hpp"

namespace quorb {

class StoredPngWriter {
  public:
    StoredPngWriter(std::FILE* file, const std::filesystem::path& path, std::uint32_t width,
                    std::uint32_t height, std::string_view keyword, std::string_view text);
    ~StoredPngWriter();
    StoredPngWriter(const StoredPngWriter&) = delete;
    StoredPngWriter& operator=(const StoredPngWriter&) = delete;

    // The next `count` rows, held one after another at `rows`.
    void write_rows(const std::uint8_t* rows, std::uint32_t count);
    // The same, each row already behind its filter byte (0, None): no copy is made.
    void write_filtered_rows(const std::uint8_t* rows, std::uint32_t count);
    // Ends the image; call after its last row.
    void finish();
    // Writes the header again, over the one the constructor wrote at the file's start,
    // for the image's real height and text, when the image was begun before they were
    // known. False when the new header does not take exactly the bytes of the old one,
    // or when the height would have started the zlib stream otherwise: the file is then
    // no image to keep.
    bool rewrite_header(std::uint32_t height, std::string_view text);

  private:
    void write_filtered_row(const std::uint8_t* row);
    void deflate_input(const std::uint8_t* input, std::size_t length, int flush);
    void append_adler32();
    void write_chunk(const char* type, const std::uint8_t* data, std::size_t length);
    void put(const void* data, std::size_t length);

    std::FILE* file_;
    std::filesystem::path path_;
    std::string keyword_;
    std::uint32_t width_;
    std::uint32_t height_;
    PngRowWriter header_;  // writes the signature, IHDR and the text chunk, nothing more
    long header_end_;      // the file's position after them
    std::size_t stride_;
    z_stream zstream_{};
    Bytes buffer_;  // one IDAT chunk's data, as libpng's compression buffer
    Bytes row_;     // the filter byte and one row
    std::uint32_t adler_ = 1;
    WritebackPacer writeback_;
};

}  // namespace quorb
