#pragma once
// libpng boundary: an 8-bit RGB image with one text chunk written to a file, and any
// PNG read back as 8-bit RGB together with the text of one keyword.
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

// Size of every IDAT chunk the writer makes but the last; the salvage reader relies on it.
inline constexpr std::size_t kIdatChunkBytes = 1u << 20;

// Writes IHDR, one text chunk (tEXt when the UTF-8 text maps to ISO-8859-1, else
// iTXt), IDAT (stored deflate, filter None) and IEND. `path` names the file in errors.
// Reports phase::write_image between rows.
void write_rgb_png(std::FILE* file, const std::filesystem::path& path, const std::uint8_t* pixels,
                   std::uint32_t width, std::uint32_t height, std::string_view keyword,
                   std::string_view text, const Progress& progress = {});

// The same image written row by row: the rows may come from a stream.
class PngRowWriter {
  public:
    PngRowWriter(std::FILE* file, const std::filesystem::path& path, std::uint32_t width,
                 std::uint32_t height, std::string_view keyword, std::string_view text);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    // The next `count` rows, held one after another at `rows`.
    void write_rows(const std::uint8_t* rows, std::uint32_t count);
    // Ends the image; call after its last row.
    void finish();

  private:
    class State;
    std::unique_ptr<State> state_;
    std::size_t stride_;
};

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

// Reads the header chunks of a PNG held in memory, up to its first IDAT chunk.
// `path` names the file in errors.
PngHeader read_png_header(ByteView png, const std::filesystem::path& path,
                          std::string_view keyword);

// What a walk over the chunk headers finds, from the signature to IEND, without libpng.
struct PngChunkWalk {
    bool overlong = false;          // a chunk other than IDAT declares more than the file holds
    std::size_t keyword_texts = 0;  // tEXt, zTXt and iTXt chunks with the keyword
};

// Reads `size` bytes at `pos` into `out`; false when the file cannot give them.
using ChunkReader = std::function<bool(std::uint64_t pos, unsigned char* out, std::size_t size)>;

PngChunkWalk walk_png_chunks(std::uint64_t file_size, const ChunkReader& read_at,
                             std::string_view keyword);
PngChunkWalk walk_png_chunks(ByteView png, std::string_view keyword);

// The error for a file with more than one text chunk with `keyword`: every reader
// refuses it rather than choose one.
std::string ambiguous_text_message(std::string_view keyword);

}  // namespace quorb
