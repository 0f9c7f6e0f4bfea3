#include "container/png/png_stored_writer.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr int kMemLevel = 8;  // libpng's default, which sets the stored block size

// The raw image data's size as libpng reckons it to pick the deflate window: only
// small images get a smaller one.
std::uint64_t image_data_size(std::size_t stride, std::uint32_t height) {
    if (stride >= 32768 || height >= 32768) return 0xffffffffu;
    return std::uint64_t{stride + 1} * height;
}

// The window libpng asks zlib for: 32 KiB, halved while the data and zlib's 262-byte
// lookahead still fit in half of it.
int window_bits_for(std::uint64_t data_size) {
    int bits = 15;
    if (data_size <= 16384) {
        unsigned half = 1u << (bits - 1);
        while (data_size + 262 <= half) {
            half >>= 1;
            --bits;
        }
    }
    return bits;
}

// The zlib header zlib writes for level 0 and `bits`, with the window field narrowed as
// libpng narrows it in the first IDAT for small images.
void write_zlib_header(std::uint8_t* out, int bits, std::uint64_t data_size) {
    unsigned header = (Z_DEFLATED + ((static_cast<unsigned>(bits) - 8) << 4)) << 8;
    header += 31 - (header % 31);
    unsigned cmf = header >> 8;
    unsigned flg = header & 0xff;
    if (data_size <= 16384 && (cmf & 0x0f) == 8 && (cmf & 0xf0) <= 0x70) {
        unsigned cinfo = cmf >> 4;
        unsigned half = 1u << (cinfo + 7);
        if (data_size <= half) {
            do {
                half >>= 1;
                --cinfo;
            } while (cinfo > 0 && data_size <= half);
            cmf = (cmf & 0x0f) | (cinfo << 4);
            flg &= 0xe0;
            flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
        }
    }
    out[0] = static_cast<std::uint8_t>(cmf);
    out[1] = static_cast<std::uint8_t>(flg);
}

struct ZlibStart {
    int bits;
    std::array<std::uint8_t, 2> header;
    bool operator==(const ZlibStart&) const = default;
};

// How the image's zlib stream starts: only small images' depends on their height.
ZlibStart zlib_start(std::size_t stride, std::uint32_t height) {
    const std::uint64_t data_size = image_data_size(stride, height);
    ZlibStart start{window_bits_for(data_size), {}};
    write_zlib_header(start.header.data(), start.bits, data_size);
    return start;
}

void store_be32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

StoredPngWriter::StoredPngWriter(std::FILE* file, const fs::path& path, std::uint32_t width,
                                 std::uint32_t height, std::string_view keyword,
                                 std::string_view text)
    : file_(file),
      path_(path),
      keyword_(keyword),
      width_(width),
      height_(height),
      header_(file, path, width, height, keyword, text),
      header_end_(std::ftell(file)),
      stride_(std::size_t{width} * 3),
      buffer_(kIdatChunkBytes),
      row_(stride_ + 1, 0) {
    const ZlibStart start = zlib_start(stride_, height);
    if (deflateInit2(&zstream_, 0, Z_DEFLATED, -start.bits, kMemLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw Error("Unable to allocate memory");
    }
    // zlib would put its header first in the first output buffer.
    std::copy(start.header.begin(), start.header.end(), buffer_.data());
    zstream_.next_out = buffer_.data() + 2;
    zstream_.avail_out = static_cast<uInt>(buffer_.size() - 2);
}

StoredPngWriter::~StoredPngWriter() {
    deflateEnd(&zstream_);
}

void StoredPngWriter::write_rows(const std::uint8_t* rows, std::uint32_t count) {
    for (std::uint32_t y = 0; y < count; ++y) {
        // Filter None: a zero byte before each row, as libpng hands rows to zlib.
        std::memcpy(row_.data() + 1, rows + std::size_t{y} * stride_, stride_);
        write_filtered_row(row_.data());
    }
}

void StoredPngWriter::write_filtered_rows(const std::uint8_t* rows, std::uint32_t count) {
    for (std::uint32_t y = 0; y < count; ++y)
        write_filtered_row(rows + std::size_t{y} * (stride_ + 1));
}

void StoredPngWriter::write_filtered_row(const std::uint8_t* row) {
    adler_ = isal_adler32(adler_, row, stride_ + 1);
    deflate_input(row, stride_ + 1, Z_NO_FLUSH);
}

void StoredPngWriter::finish() {
    deflate_input(nullptr, 0, Z_FINISH);
    write_chunk("IEND", nullptr, 0);
    writeback_.finish(path_);
}

bool StoredPngWriter::rewrite_header(std::uint32_t height, std::string_view text) {
    if (header_end_ < 0 || zlib_start(stride_, height) != zlib_start(stride_, height_)) {
        return false;
    }
    // Seeking flushes what is buffered, so a failure to write the image shows here.
    if (std::fseek(file_, 0, SEEK_SET) != 0) {
        throw Error(file_error_message("Cannot write", path_, errno), ErrorKind::local_output);
    }
    { PngRowWriter header(file_, path_, width_, height, keyword_, text); }
    const long end = std::ftell(file_);
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        throw Error(file_error_message("Cannot write", path_, errno), ErrorKind::local_output);
    }
    return end == header_end_;
}

// Calls zlib as libpng does: one call per row, and again while the row is not used up;
// a full buffer becomes an IDAT chunk at once.
void StoredPngWriter::deflate_input(const std::uint8_t* input, std::size_t length, int flush) {
    zstream_.next_in = const_cast<Bytef*>(input);
    for (;;) {
        zstream_.avail_in = static_cast<uInt>(length);
        const int result = deflate(&zstream_, flush);
        length = zstream_.avail_in;
        zstream_.avail_in = 0;
        if (zstream_.avail_out == 0) {
            write_chunk("IDAT", buffer_.data(), buffer_.size());
            zstream_.next_out = buffer_.data();
            zstream_.avail_out = static_cast<uInt>(buffer_.size());
            if (result == Z_OK && flush != Z_NO_FLUSH) continue;
        }
        if (result == Z_OK) {
            if (length > 0) continue;
            if (flush != Z_FINISH) return;
        } else if (result == Z_STREAM_END && flush == Z_FINISH) {
            append_adler32();
            const std::size_t used = buffer_.size() - zstream_.avail_out;
            if (used > 0) write_chunk("IDAT", buffer_.data(), used);
            return;
        }
        throw Error(file_failure_text("Cannot write", path_to_utf8(path_), "compression failed"),
                    ErrorKind::local_output);
    }
}

// The stream's last four bytes, where zlib would put them: what does not fit the buffer
// starts the next chunk.
void StoredPngWriter::append_adler32() {
    std::uint8_t trailer[4];
    store_be32(trailer, adler_);
    for (std::uint8_t byte : trailer) {
        if (zstream_.avail_out == 0) {
            write_chunk("IDAT", buffer_.data(), buffer_.size());
            zstream_.next_out = buffer_.data();
            zstream_.avail_out = static_cast<uInt>(buffer_.size());
        }
        *zstream_.next_out++ = byte;
        --zstream_.avail_out;
    }
}

void StoredPngWriter::write_chunk(const char* type, const std::uint8_t* data, std::size_t length) {
    std::uint8_t head[8];
    store_be32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = crc32_gzip_refl(0, head + 4, 4);
    if (length > 0) crc = crc32_gzip_refl(crc, data, length);
    std::uint8_t tail[4];
    store_be32(tail, crc);
    put(head, sizeof head);
    if (length > 0) put(data, length);
    put(tail, sizeof tail);
}

void StoredPngWriter::put(const void* data, std::size_t length) {
    if (std::fwrite(data, 1, length, file_) != length) {
        throw Error(file_error_message("Cannot write", path_, errno), ErrorKind::local_output);
    }
    writeback_.wrote(file_, length);
}

}  // namespace quorb
