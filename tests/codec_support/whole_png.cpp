/*
 * Writes a complete image through one PngRowWriter: the constructor takes the dimensions and text,
 * then all rows go in at once, and finish() comes last.
 */
#include "codec_support/whole_png.hpp"

#include "container/png/png_writer.hpp"

namespace quorb {

void write_rgb_png(std::FILE* file, const std::filesystem::path& path, const std::uint8_t* pixels,
                   std::uint32_t width, std::uint32_t height, std::string_view keyword,
                   std::string_view text) {
    PngRowWriter writer(file, path, width, height, keyword, text);
    writer.write_rows(pixels, height);
    writer.finish();
}

}  // namespace quorb
