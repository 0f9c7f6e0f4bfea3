#include "container/png/png_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "container/png/libpng_glue.hpp"
#include "container/png/png_chunk_walk.hpp"
#include "support/checked_size.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/huge_pages.hpp"
#include "support/paths.hpp"
#include "support/platform/files.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

using libpng::kMaxSide;

constexpr png_alloc_size_t kMaxAncillaryChunk = 64u << 20;  // text chunks
constexpr png_uint_32 kMaxAncillaryChunks = 1000;
constexpr std::size_t kImageDataReadBytes = std::size_t{1} << 20;
// Deflate expands at most about 1032:1; a header promising more raw bytes than
// that from the file's size cannot be honest.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Whether a `width` x `height` image of `channels` samples of `depth` bits could come
// from a file of `file_size` bytes: neither its raw image data (each row led by its
// filter byte) nor its 8-bit RGB form may exceed what deflate expands the file to.
// Computed so that no product can wrap.
bool image_size_plausible(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                          std::uint64_t depth, std::uint64_t file_size) {
    const std::uint64_t expanded = checked_mul(file_size, kMaxDeflateRatio).value_or(UINT64_MAX);
    const std::uint64_t limit = checked_add(expanded, 1u << 20).value_or(UINT64_MAX);
    // width < 2^31, channels <= 4, depth <= 16: the row's bit count fits 64 bits.
    const std::uint64_t raw_row = (width * channels * depth + 7) / 8 + 1;
    return product_within(limit, {raw_row, height}) && product_within(limit, {width, height, 3});
}

std::uint32_t rows_per_progress_step(std::size_t row_bytes) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        kProgressStepBytes / std::max<std::size_t>(row_bytes, 1), 1, UINT32_MAX));
}

std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) append_utf8(out, c);
    return out;
}

std::optional<std::string> find_text(png_structp png, png_infop info, std::string_view keyword) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    std::optional<std::string> found;
    for (int i = 0; i < count; ++i) {
        if (!texts[i].key || keyword != texts[i].key) continue;
        const bool international = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                   texts[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        const std::size_t length = international ? texts[i].itxt_length : texts[i].text_length;
        const std::string_view raw(texts[i].text ? texts[i].text : "", texts[i].text ? length : 0);
        found = international ? std::string(raw) : latin1_to_utf8(raw);
    }
    return found;
}

class PngReader {
  public:
    explicit PngReader(const fs::path& path) : PngReader(opened_for_reading(path), path, true) {}
    // Reads from `file`, which the caller keeps open and closes; `path` names it in errors.
    PngReader(std::FILE* file, const fs::path& path) : PngReader(file, path, false) {}
    // Reads a PNG held in memory; `png` must outlive the reader.
    PngReader(ByteView png, const fs::path& path) : path_(path), file_size_(png.size()) {
        create();
        source_ = {nullptr, &errors_, png, 0};
    }
    ~PngReader() {
        png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        if (file_ && owns_file_) std::fclose(file_);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the signature and every chunk up to the first IDAT.
    void read_header(std::string_view keyword) {
        check_chunks(keyword);
        if (setjmp(png_jmpbuf(png_))) fail();
        png_set_read_fn(png_, &source_, libpng::read_from);
        png_set_user_limits(png_, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png_, kMaxAncillaryChunk);
        png_set_chunk_cache_max(png_, kMaxAncillaryChunks);
        // Damaged bytes reach the pixels, where the parity repairs them.
        png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        // On a reader this is the size of libpng's reads of image data (8 KiB by default):
        // larger reads cost far fewer calls into the system for a large container.
        png_set_compression_buffer_size(png_, kImageDataReadBytes);
        source_.crc = &crc_;  // libpng reads from the signature on
        png_read_info(png_, info_);
    }

    // libpng allocates a text chunk's declared length before reading it, so a few
    // hundred hostile bytes could claim gigabytes: the chunk headers are walked first.
    // The walk also finds a second chunk with the keyword, which is refused.
    void check_chunks(std::string_view keyword) {
        unsigned char signature[8];
        if (!read_at(0, signature, sizeof signature) ||
            png_sig_cmp(signature, 0, sizeof signature) != 0) {
            throw Error(file_failure_text("Cannot read", path_to_utf8(path_),
                                          "the file is not a PNG image"),
                        ErrorKind::not_a_container);
        }
        const PngChunkWalk walk = walk_png_chunks(
            file_size_,
            [this](std::uint64_t pos, unsigned char* out, std::size_t size) {
                return read_at(pos, out, size);
            },
            keyword);
        if (walk.overlong) fail_with("PNG file is truncated");
        if (walk.keyword_texts > 1) throw Error(ambiguous_text_message(keyword));
        if (file_ && !seek_file(file_, 0)) {
            throw Error(file_error_message("Cannot read", path_, errno), ErrorKind::file_access);
        }
    }

    bool read_at(std::uint64_t pos, unsigned char* out, std::size_t size) {
        if (!file_) {
            if (pos > source_.memory.size() || source_.memory.size() - pos < size) return false;
            std::memcpy(out, source_.memory.data() + pos, size);
            return true;
        }
        return read_file_at(file_, out, size, pos);
    }

    std::optional<std::string> text(std::string_view keyword) {
        return find_text(png_, info_, keyword);
    }

    PngHeader header() {
        PngHeader h;
        h.width = png_get_image_width(png_, info_);
        h.height = png_get_image_height(png_, info_);
        h.bit_depth = png_get_bit_depth(png_, info_);
        h.colour_type = png_get_color_type(png_, info_);
        h.interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        return h;
    }

    // Whether the header's image size is plausible for the file.
    bool size_plausible() const {
        return image_size_plausible(
            png_get_image_width(png_, info_), png_get_image_height(png_, info_),
            png_get_channels(png_, info_),
            static_cast<std::uint64_t>(png_get_bit_depth(png_, info_)), file_size_);
    }

    // Sets up conversion of any colour type and depth to 8-bit RGB (libpng sets its
    // row buffers aside here); returns the size of the converted image.
    void prepare_rgb(std::uint32_t& width, std::uint32_t& height) {
        if (setjmp(png_jmpbuf(png_))) fail();
        width = png_get_image_width(png_, info_);
        height = png_get_image_height(png_, info_);
        const int colour = png_get_color_type(png_, info_);
        const int depth = png_get_bit_depth(png_, info_);
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (depth == 16) png_set_strip_16(png_);
        // Also drops the alpha that a palette's or grey image's tRNS chunk expands to.
        png_set_strip_alpha(png_);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(png_);
        }
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        row_bytes_ = png_get_rowbytes(png_, info_);
    }

    std::size_t row_bytes() const { return row_bytes_; }

    // Row by row as png_read_image does it, so that progress can be reported between rows.
    void read_rows(png_bytepp rows, std::uint32_t height, const Progress& progress) {
        if (setjmp(png_jmpbuf(png_))) fail();
        const std::uint64_t total = std::uint64_t{row_bytes_} * height * passes_;
        const std::uint32_t rows_per_step = rows_per_progress_step(row_bytes_);
        for (int pass = 0; pass < passes_; ++pass) {
            for (std::uint32_t y = 0; y < height; ++y) {
                if (y % rows_per_step == 0) {
                    progress.step(phase::read_image,
                                  (std::uint64_t{height} * pass + y) * row_bytes_, total);
                }
                png_read_row(png_, rows[y], nullptr);
            }
        }
        png_read_end(png_, info_);  // text chunks after the image data join info_
        progress.step(phase::read_image, total, total);
    }

    int passes() const { return passes_; }
    std::size_t crc_mismatches() const { return crc_.mismatches(); }

    // The next `count` rows of a non-interlaced image, one after another at `rows`.
    void read_next_rows(png_bytep rows, std::uint32_t count) {
        if (setjmp(png_jmpbuf(png_))) fail();
        for (std::uint32_t y = 0; y < count; ++y)
            png_read_row(png_, rows + y * row_bytes_, nullptr);
    }

    // Reads the chunks after the image data, up to IEND.
    void read_end() {
        if (setjmp(png_jmpbuf(png_))) fail();
        png_read_end(png_, info_);
    }

  private:
    PngReader(std::FILE* file, const fs::path& path, bool owns_file)
        : path_(path), file_(file), owns_file_(owns_file) {
        std::error_code ec;
        file_size_ = fs::file_size(path, ec);
        if (ec) file_size_ = 0;
        create();
        source_ = {file_, &errors_};
    }

    static std::FILE* opened_for_reading(const fs::path& path) {
        std::FILE* file = open_file(path, "rb");
        if (!file) {
            throw Error(file_error_message("Cannot read", path, errno), ErrorKind::file_access);
        }
        return file;
    }

    void create() {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors_, libpng::on_error,
                                      libpng::on_warning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) {
            png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
            if (file_ && owns_file_) std::fclose(file_);
            throw Error("Unable to allocate memory");
        }
    }

    [[noreturn]] void fail() {
        libpng::throw_error(errors_, "Cannot read", path_, ErrorKind::file_access);
    }
    [[noreturn]] void fail_with(const char* message) {
        errors_.message = message;
        fail();
    }

    fs::path path_;
    std::FILE* file_ = nullptr;
    bool owns_file_ = true;
    std::uintmax_t file_size_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    libpng::ErrorState errors_;
    libpng::FileIo source_{};
    PngChunkCrcTally crc_;
    std::size_t row_bytes_ = 0;
    int passes_ = 1;
};

}  // namespace

namespace {

// Opens `path`, reads its header chunks and sets up the conversion to 8-bit RGB.
std::unique_ptr<PngReader> open_rgb_reader(const fs::path& path, std::string_view keyword,
                                           std::uint32_t& width, std::uint32_t& height,
                                           const ImageCheck& check) {
    auto reader = std::make_unique<PngReader>(path);
    reader->read_header(keyword);
    if (!reader->size_plausible()) {
        throw Error("PNG image dimensions are too large for the file size");
    }
    // Before libpng sets aside its row buffers in prepare_rgb().
    if (check) {
        PngHeader header = reader->header();
        header.text = reader->text(keyword);
        check(header);
    }
    reader->prepare_rgb(width, height);
    if (reader->row_bytes() != std::size_t{width} * 3) {
        throw Error("PNG image could not be converted to RGB");
    }
    return reader;
}

}  // namespace

class PngRowReader::State {
  public:
    std::unique_ptr<PngReader> reader;
};

PngRowReader::PngRowReader(const fs::path& path, std::string_view keyword, const ImageCheck& check)
    : state_(std::make_unique<State>()) {
    state_->reader = open_rgb_reader(path, keyword, width_, height_, check);
    text_ = state_->reader->text(keyword);
    row_by_row_ = state_->reader->passes() == 1;
}

PngRowReader::~PngRowReader() = default;

void PngRowReader::read_rows(std::uint8_t* rows, std::uint32_t count) {
    state_->reader->read_next_rows(rows, count);
}

void PngRowReader::finish() {
    state_->reader->read_end();
}

std::size_t PngRowReader::crc_mismatches() const {
    return state_->reader->crc_mismatches();
}

DecodedPng read_png_rgb(const fs::path& path, std::string_view keyword, const Progress& progress,
                        const ImageCheck& check) {
    DecodedPng image;
    const std::unique_ptr<PngReader> opened =
        open_rgb_reader(path, keyword, image.width, image.height, check);
    PngReader& reader = *opened;
    const std::size_t stride = std::size_t{image.width} * 3;
    image.rgb.reserve(stride * image.height);
    prefer_huge_pages(image.rgb);
    image.rgb.resize(stride * image.height);
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgb.data() + y * stride;
    reader.read_rows(rows.data(), image.height, progress);
    image.text = reader.text(keyword);
    image.crc_mismatches = reader.crc_mismatches();
    return image;
}

std::optional<std::string> read_png_text_before_image(const fs::path& path,
                                                      std::string_view keyword) {
    PngReader reader(path);
    reader.read_header(keyword);
    return reader.text(keyword);
}

std::optional<std::string> read_png_text_before_image(std::FILE* file, const fs::path& path,
                                                      std::string_view keyword) {
    PngReader reader(file, path);
    reader.read_header(keyword);
    return reader.text(keyword);
}

PngHeader read_png_header(ByteView png, const fs::path& path, std::string_view keyword) {
    PngReader reader(png, path);
    reader.read_header(keyword);
    PngHeader header = reader.header();
    header.text = reader.text(keyword);
    return header;
}

}  // namespace quorb
