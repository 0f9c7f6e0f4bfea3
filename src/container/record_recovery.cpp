#include "container/record_recovery.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/container_pixels.hpp"
#include "container/container_record.hpp"
#include "container/container_shape.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// An xz stream's header with the CRC64 check: magic, flags, the flags' CRC32.
constexpr std::array<std::uint8_t, 12> kXzHeader = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00,
                                                    0x00, 0x04, 0xE6, 0xD6, 0xB4, 0x46};
constexpr std::size_t kFooterBytes = 12;

// An xz stream footer of this writer's streams (CRC64 check), as liblzma reads one: its
// CRC32, flags and closing magic.
bool is_xz_footer(const std::uint8_t* f) {
    lzma_stream_flags flags{};
    return lzma_stream_footer_decode(&flags, f) == LZMA_OK && flags.check == LZMA_CHECK_CRC64;
}

// The pixel bytes from `from` to `to` as the ends hold them, or nothing when they lie
// between the head and the tail.
std::optional<Bytes> bytes_at(const PixelEnds& ends, std::uint64_t from, std::uint64_t to) {
    if (from >= ends.tail_offset && to <= ends.tail_offset + ends.tail.size()) {
        const auto at = ends.tail.begin() + static_cast<std::ptrdiff_t>(from - ends.tail_offset);
        return Bytes(at, at + static_cast<std::ptrdiff_t>(to - from));
    }
    if (to <= ends.head.size()) {
        return Bytes(ends.head.begin() + static_cast<std::ptrdiff_t>(from),
                     ends.head.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return std::nullopt;
}

bool fits_image(std::uint64_t protected_length, const PixelEnds& ends) {
    const ImageSize size = image_size_for(protected_length);
    return size.width == ends.width && size.height == ends.height;
}

// A protected length P: its last codeword is one (checked, damage corrected on a copy)
// and the compressed stream it holds ends in a footer.
bool protected_length_fits(const PixelEnds& ends, std::uint64_t p) {
    const std::size_t rest = p % rs::kCodewordBytes;
    if (rest != 0 && rest <= rs::kParityBytes) return false;
    const std::size_t last = rest == 0 ? rs::kCodewordBytes : rest;
    std::optional<Bytes> codeword = bytes_at(ends, p - last, p);
    if (!codeword || !rs::correct_codeword(codeword->data(), last)) return false;
    const std::size_t data = last - rs::kParityBytes;
    std::array<std::uint8_t, kFooterBytes> footer{};
    if (data >= kFooterBytes) {
        std::memcpy(footer.data(), codeword->data() + data - kFooterBytes, kFooterBytes);
    } else {
        // The footer begins in the codeword before, whose data ends 32 parity bytes earlier.
        const std::uint64_t before_end = p - last - rs::kParityBytes;
        const std::size_t need = kFooterBytes - data;
        if (before_end < need) return false;
        const std::optional<Bytes> start = bytes_at(ends, before_end - need, before_end);
        if (!start) return false;
        std::memcpy(footer.data(), start->data(), need);
        std::memcpy(footer.data() + need, codeword->data(), data);
    }
    return is_xz_footer(footer.data());
}

Json recovered(std::uint64_t compressed, std::uint64_t protected_length,
               const FormatVersion& version, const PixelEnds& ends) {
    Json record = Json::object();
    record["compressed_length"] = compressed;
    record["protected_length"] = protected_length;
    record["text_metadata"] = "";
    record["encoder"] = std::string(version.tag);
    record["width"] = ends.width;
    record["height"] = ends.height;
    if (version.parity) record["ecc_bytes"] = ECC_BYTES;
    return record;
}

[[noreturn]] void lossy_conversion_error(const fs::path& png_path) {
    throw Error(file_failure_text("Cannot read", path_to_utf8(png_path),
                                  "the image was converted to a lossy format (such as JPEG), "
                                  "which changed its pixels; the container cannot be recovered"),
                ErrorKind::not_a_container);
}

PixelEnds ends_of(ByteView pixels, std::uint32_t width, std::uint32_t height) {
    PixelEnds ends;
    ends.width = width;
    ends.height = height;
    ends.head.assign(pixels.begin(),
                     pixels.begin() + std::min<std::size_t>(kRecoveryHeadBytes, pixels.size()));
    const std::size_t tail = std::min(recovery_tail_bytes(width), pixels.size());
    ends.tail.assign(pixels.end() - static_cast<std::ptrdiff_t>(tail), pixels.end());
    ends.tail_offset = pixels.size() - tail;
    return ends;
}

}  // namespace

std::size_t recovery_tail_bytes(std::uint32_t width) {
    // The fill pixels (fewer than a row), the last pixel's zero bytes, the last two
    // codewords, and room for parity bytes that happen to be zero.
    return std::size_t{width} * 3 + 3 + 2 * rs::kCodewordBytes + 256;
}

bool nearly_container_start(ByteView head) {
    if (head.size() < kXzHeader.size()) return false;
    if (std::equal(kXzHeader.begin(), kXzHeader.end(), head.begin())) return false;
    int off = 0;
    for (std::size_t i = 0; i < kXzHeader.size(); ++i) off += std::abs(head[i] - kXzHeader[i]);
    return off <= 40 * static_cast<int>(kXzHeader.size());
}

std::optional<Json> recover_record(const PixelEnds& ends) {
    if (ends.head.size() < kXzHeader.size() ||
        !std::equal(kXzHeader.begin(), kXzHeader.end(), ends.head.begin())) {
        return std::nullopt;
    }
    const std::uint64_t total = ends.tail_offset + ends.tail.size();
    std::uint64_t end = total;  // after the last byte that is not zero
    while (end > ends.tail_offset && ends.tail[end - ends.tail_offset - 1] == 0) --end;
    if (end == ends.tail_offset) return std::nullopt;
    for (std::uint64_t p = end; p <= total; ++p) {
        if (fits_image(p, ends) && protected_length_fits(ends, p)) {
            return recovered(rs::data_length(p), p, format_version(3), ends);
        }
    }
    // A stream without parity (an older version) ends in its footer's "YZ".
    if (end >= kXzHeader.size() + kFooterBytes && fits_image(end, ends)) {
        const std::optional<Bytes> footer = bytes_at(ends, end - kFooterBytes, end);
        if (footer && is_xz_footer(footer->data()))
            return recovered(end, end, format_version(2), ends);
    }
    return std::nullopt;
}

std::optional<Json> recover_record_of_file(const fs::path& png_path) {
    OpenedImageRows rows = open_image_rows(png_path);
    if (!rows.pixels) {
        const DecodedPng image =
            read_png_rgb(png_path, PNG_METADATA_KEY, {}, container_image_check(png_path));
        const PixelEnds ends = ends_of(image.rgb, image.width, image.height);
        if (nearly_container_start(ends.head)) lossy_conversion_error(png_path);
        return recover_record(ends);
    }
    const std::uint64_t total = std::uint64_t{rows.width} * 3 * rows.height;
    const std::size_t keep = recovery_tail_bytes(rows.width);
    PixelEnds ends;
    ends.width = rows.width;
    ends.height = rows.height;
    Bytes buffer((std::size_t{1} << 20) + rows.pixels->slack());
    std::uint64_t done = 0;
    while (done < total) {
        const std::size_t n = rows.pixels->read_some(
            buffer.data(),
            static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, total - done)));
        if (done == 0) {
            ends.head.assign(buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min<std::size_t>(kRecoveryHeadBytes, n)));
            // Most images are no container: they are told apart by their first row.
            if (nearly_container_start(ends.head)) lossy_conversion_error(png_path);
            if (ends.head.size() < kXzHeader.size() ||
                !std::equal(kXzHeader.begin(), kXzHeader.end(), ends.head.begin())) {
                return std::nullopt;
            }
        }
        ends.tail.insert(ends.tail.end(), buffer.begin(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(n));
        if (ends.tail.size() > keep) {
            ends.tail.erase(ends.tail.begin(), ends.tail.end() - static_cast<std::ptrdiff_t>(keep));
        }
        done += n;
    }
    rows.pixels->finish();
    ends.tail_offset = total - ends.tail.size();
    return recover_record(ends);
}

}  // namespace quorb
