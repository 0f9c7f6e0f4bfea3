/*
 * Builds reproducible inputs for the container tests: PNGs written directly through libpng, seeded
 * byte strings, an LZMA stream and file digests. The PNG writer prepares header, palette, texts
 * and all rows in memory, and then hands them to libpng in file order. An error inside libpng ends
 * the process, while failures found by the code here are thrown as std::runtime_error. Nothing is
 * shared between calls, so equal arguments give equal pixels and bytes.
 */
#include "png_fixtures.hpp"

#include <lzma.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string_view>

#include "support/file_io.hpp"
#include "support/platform/files.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb::test {
namespace {

std::FILE* open_for_writing(const fs::path& path) {
    return open_file(path, "wb");  // with the path's own characters, wide ones on Windows
}

// libpng requires that an error handler does not return. Aborting meets that without a setjmp in
// the caller.
void abort_on_error(png_structp, png_const_charp message) {
    std::fprintf(stderr, "test PNG writer: %s\n", message);
    std::abort();
}

}  // namespace

void write_png(const fs::path& path, const Bytes& rgb, unsigned width, unsigned height,
               PngKind kind, const std::vector<TextChunk>& texts) {
    std::FILE* file = open_for_writing(path);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, abort_on_error, nullptr);
    png_infop info = png_create_info_struct(png);
    // A second info struct holds the texts that belong behind the image data; png_write_end takes
    // them from here.
    png_infop end = png_create_info_struct(png);
    png_init_io(png, file);

    int colour = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3;
    if (kind == PngKind::Rgba) colour = PNG_COLOR_TYPE_RGB_ALPHA, channels = 4;
    if (kind == PngKind::Rgb16) depth = 16;
    if (kind == PngKind::Grey) colour = PNG_COLOR_TYPE_GRAY, channels = 1;
    // A palette pixel is stored as one index byte, hence one channel, although its colour has
    // three components.
    if (kind == PngKind::Palette) colour = PNG_COLOR_TYPE_PALETTE, channels = 1;
    const int interlace = kind == PngKind::InterlacedRgb ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    png_set_IHDR(png, info, width, height, depth, colour, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);

    std::vector<png_color> palette;
    std::vector<png_byte> indices;
    if (kind == PngKind::Palette) {
        // Entries are numbered by first appearance: pixels red, blue, red give the palette {red,
        // blue} and the indices 0, 1, 0. The first pixel's colour is therefore entry 0.
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            const png_color c{rgb[i], rgb[i + 1], rgb[i + 2]};
            auto same = [&](const png_color& p) {
                return p.red == c.red && p.green == c.green && p.blue == c.blue;
            };
            auto it = std::find_if(palette.begin(), palette.end(), same);
            if (it == palette.end()) {
                // Checked before adding, so an index stays within 0 to 255 and fits a png_byte.
                // The 257th distinct colour throws.
                if (palette.size() == 256) throw std::runtime_error("too many colours");
                palette.push_back(c);
                // push_back may move the entries and invalidate the iterator, so it is taken
                // afresh.
                it = palette.end() - 1;
            }
            indices.push_back(static_cast<png_byte>(it - palette.begin()));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // One alpha value covers entry 0 alone; PNG treats palette entries without a tRNS value as
        // opaque.
        png_byte transparent = 0;
        png_set_tRNS(png, info, &transparent, 1, nullptr);
    }

    std::vector<png_text> before, after;
    for (const auto& t : texts) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        // libpng's fields are non-const pointers. They point into the caller's strings, which stay
        // unchanged throughout the call.
        chunk.key = const_cast<char*>(t.keyword.c_str());
        chunk.text = const_cast<char*>(t.text.c_str());
        chunk.text_length = t.text.size();
        (t.after_image ? after : before).push_back(chunk);
    }
    if (!before.empty()) png_set_text(png, info, before.data(), static_cast<int>(before.size()));
    if (!after.empty()) png_set_text(png, end, after.data(), static_cast<int>(after.size()));
    // Writes the chunks that precede the image, so palette, transparency and leading texts must
    // already be set in info.
    png_write_info(png, info);

    // Bytes per output row: 10 pixels of Rgb16 take 10 * 3 * 2 = 60.
    const std::size_t out_row = std::size_t{width} * channels * (depth / 8);
    // The whole image is kept because Adam7 goes over the rows in several passes, which
    // png_write_image runs itself.
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(out_row));
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb.data() + (std::size_t{y} * width + x) * 3;
            png_byte* o = rows[y].data() + std::size_t{x} * channels * (depth / 8);
            switch (kind) {
                case PngKind::Rgb:
                case PngKind::InterlacedRgb:
                    o[0] = p[0], o[1] = p[1], o[2] = p[2];
                    break;
                case PngKind::Rgba:
                    o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = 255;
                    break;
                case PngKind::Rgb16:
                    // Both bytes of a sample get the same value, 0x12 becoming 0x1212, so byte
                    // order does not matter and dropping the low byte gives the source value back.
                    for (int c = 0; c < 3; ++c) o[2 * c] = p[c], o[2 * c + 1] = p[c];
                    break;
                case PngKind::Palette:
                    o[0] = indices[std::size_t{y} * width + x];
                    break;
                case PngKind::Grey:
                    // The weights add up to 1000, so white stays 255; pure red gives 76245 / 1000,
                    // cut to 76.
                    o[0] = static_cast<png_byte>((p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000);
                    break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, end);
    // png_destroy_write_struct takes just one info struct, so this one is freed first, while png
    // still exists.
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The standard fixes mt19937's sequence, so size and seed determine the bytes on every platform.
// Each byte is the low eight bits of one draw.
Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

Bytes mixed_bytes(std::size_t size) {
    constexpr std::size_t kPiece = 64 << 10;
    constexpr std::string_view kText = "The quick brown fox jumps over the lazy dog 0123456789\n";
    std::mt19937 random(11);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Pieces 2, 5, 8 and so on are text, the first starting at byte 131072; a shorter result
        // is wholly random. Text pieces draw nothing from the generator.
        out[i] = (i / kPiece) % 3 == 2 ? static_cast<std::uint8_t>(kText[i % kText.size()])
                                       : static_cast<std::uint8_t>(random());
    }
    return out;
}

std::string file_sha256(const std::filesystem::path& path) {
    return sha256_hex(read_file(path));
}

Bytes lzma_alone_compress(ByteView data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&strm, &options) != LZMA_OK)
        throw std::runtime_error("lzma_alone_encoder");
    // The single lzma_code call below must finish within this buffer. The fixed 4096 bytes leave
    // room for the header and end even when the input is empty.
    Bytes out(data.size() + data.size() / 8 + 4096);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma alone");
    // avail_out is what the encoder left unused, so the difference is the stream's length.
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    return out;
}

}  // namespace quorb::test
