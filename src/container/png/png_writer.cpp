/*
 * Streams an RGB image to an open file through libpng, turning libpng's failures into C++
 * exceptions. The constructor writes everything that precedes the pixels, so a bad header or text
 * fails there; rows must then come top to bottom, and finishing comes last. Both libpng structs
 * live in the hidden state object, which frees them even when a step throws, while the caller
 * keeps ownership of the file.
 */
#include "container/png/png_writer.hpp"

#include <optional>
#include <string>

#include "container/png/libpng_glue.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {

// libpng's write state. Every method that calls libpng sets the jump buffer itself.
class PngRowWriter::State {
  public:
    State(std::FILE* file, const fs::path& path) : path_(path), sink_{file, &errors_} {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors_, libpng::on_error,
                                       libpng::on_warning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) {
            // A throwing constructor never gets its destructor run, so whatever was created is
            // released here first.
            png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
            throw Error("Unable to allocate memory");
        }
    }
    ~State() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void begin(std::uint32_t width, std::uint32_t height, png_textp text) {
        // The jump target is valid only while this call's frame is live, so one set by an earlier
        // method cannot be reused.
        if (setjmp(png_jmpbuf(png_))) fail();
        png_set_write_fn(png_, &sink_, libpng::write_to, libpng::flush_nothing);
        png_set_user_limits(png_, libpng::kMaxSide, libpng::kMaxSide);
        png_set_IHDR(png_, info_, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The pixels are compressed data already: stored deflate blocks are fastest
        // and keep one damaged file byte one damaged pixel byte.
        png_set_compression_level(png_, 0);
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_buffer_size(png_, kIdatChunkBytes);
        png_set_text(png_, info_, text, 1);
        png_write_info(png_, info_);
    }

    void write_rows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count) {
        if (setjmp(png_jmpbuf(png_))) fail();
        // Row y starts y * stride bytes in: at width 3 the stride is 9, so row 2 starts at byte
        // 18.
        for (std::uint32_t y = 0; y < count; ++y) {
            png_write_row(png_, const_cast<png_bytep>(rows + y * stride));
        }
    }

    void finish() {
        if (setjmp(png_jmpbuf(png_))) fail();
        png_write_end(png_, nullptr);
    }

  private:
    [[noreturn]] void fail() {
        libpng::throw_error(errors_, "Cannot write", path_, ErrorKind::local_output);
    }

    fs::path path_;
    libpng::ErrorState errors_;
    libpng::FileIo sink_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

PngRowWriter::PngRowWriter(std::FILE* file, const fs::path& path, std::uint32_t width,
                           std::uint32_t height, std::string_view keyword, std::string_view text)
    : state_(std::make_unique<State>(file, path)), stride_(std::size_t{width} * 3) {
    const std::string key(keyword);
    const std::optional<std::string> latin1 = to_latin1(text);
    // The length is taken after conversion: "é" is two bytes in UTF-8 but one in Latin-1. Text
    // that does not convert keeps its UTF-8 bytes.
    const std::string body = latin1 ? *latin1 : std::string(text);
    std::string empty;
    png_text chunk{};
    chunk.key = const_cast<char*>(key.c_str());
    chunk.text = const_cast<char*>(body.c_str());
    chunk.text_length = body.size();
    if (latin1) {
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    } else {
        chunk.compression = PNG_ITXT_COMPRESSION_NONE;
        chunk.itxt_length = body.size();
        chunk.lang = empty.data();
        chunk.lang_key = empty.data();
    }
    // The strings behind the chunk's pointers are locals, which is enough because the text is
    // written before this call returns.
    state_->begin(width, height, &chunk);
}

// Defined here, where State is complete, since unique_ptr needs the full type to delete it.
PngRowWriter::~PngRowWriter() = default;

void PngRowWriter::write_rows(const std::uint8_t* rows, std::uint32_t count) {
    state_->write_rows(rows, stride_, count);
}

void PngRowWriter::finish() {
    state_->finish();
}

}  // namespace quorb
