#pragma once
// libpng boundary, reading: any PNG read back as 8-bit RGB together with the text of
// one keyword.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;  // PNG colour type: 2 is RGB
    bool interlaced = false;
    std::optional<std::string> text;  // UTF-8, from before the image data
};

// Looks at an image's header chunks (the text before the image data included) before
// any memory for its pixels or rows is set aside; throws quorb::Error to refuse it.
using ImageCheck = std::function<void(const PngHeader&)>;

struct DecodedPng {
    Bytes rgb;  // width * height * 3 bytes, row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> text;  // UTF-8; a file with two chunks of the keyword is refused
    std::size_t crc_mismatches = 0;   // chunks whose CRC-32 is not that of their bytes
};

// Decodes every pixel to 8-bit RGB and collects text chunks up to IEND.
// Reports phase::read_image between rows.
DecodedPng read_png_rgb(const std::filesystem::path& path, std::string_view keyword,
                        const Progress& progress = {}, const ImageCheck& check = {});

// The same decoding a row at a time, for images without interlacing: the pixels may
// go to a stream. The text is the one found before the image data.
class PngRowReader {
  public:
    // Reads the header chunks and checks the image as read_png_rgb does.
    PngRowReader(const std::filesystem::path& path, std::string_view keyword,
                 const ImageCheck& check = {});
    ~PngRowReader();
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::optional<std::string>& text() const { return text_; }
    // False for an interlaced image, whose rows only a whole-image read can give.
    bool row_by_row() const { return row_by_row_; }

    // The next `count` rows of width * 3 bytes, one after another at `rows`.
    void read_rows(std::uint8_t* rows, std::uint32_t count);
    // Reads the rest of the file after the last row, up to IEND.
    void finish();
    // The chunks read so far whose CRC-32 is not that of their bytes (libpng reads on).
    std::size_t crc_mismatches() const;

  private:
    class State;
    std::unique_ptr<State> state_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::optional<std::string> text_;
    bool row_by_row_ = true;
};

// Reads the chunks before the first IDAT only; no pixel is decoded.
std::optional<std::string> read_png_text_before_image(const std::filesystem::path& path,
                                                      std::string_view keyword);
// The same from `file`, open for reading at any position; `path` names it in errors. The
// file stays open, its position undefined.
std::optional<std::string> read_png_text_before_image(std::FILE* file,
                                                      const std::filesystem::path& path,
                                                      std::string_view keyword);

// Reads the header chunks of a PNG held in memory, up to its first IDAT chunk.
// `path` names the file in errors.
PngHeader read_png_header(ByteView png, const std::filesystem::path& path,
                          std::string_view keyword);

}  // namespace quorb
