#pragma once
// PNG chunk walking for the PNG fuzz targets. The mutator re-stamps the CRC of every
// complete chunk after every other mutation, so changes inside chunks reach the code
// behind the CRC check instead of stopping there.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace quorb::fuzz {

inline std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline void fix_png_chunk_crcs(std::uint8_t* data, std::size_t size) {
    std::size_t pos = 8;  // after the signature
    while (pos + 12 <= size) {
        const std::size_t length = read_be32(data + pos);
        if (length > size - pos - 12) return;
        const std::uint8_t* typed = data + pos + 4;
        const auto crc = static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), typed, static_cast<uInt>(length + 4)));
        std::uint8_t* out = data + pos + 8 + length;
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        pos += length + 12;
    }
}

// True when a chunk declares more than 16 MiB and more data than the file holds after
// its header. Files cut short with modest chunk lengths still count as ordinary inputs.
inline bool has_overlong_chunk(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kLargeChunk = 16u << 20;
    std::size_t pos = 8;
    while (pos + 8 <= size) {
        const std::size_t length = read_be32(data + pos);
        if (length > size - pos - 8) return length > kLargeChunk;
        pos += std::min(length + 12, size - pos);
    }
    return false;
}

// QUORB_FUZZ_SKIP_OVERLONG_CHUNKS=1 skips such inputs, to look for other faults while
// the reader still allocates whatever a chunk header declares.
inline bool skip_input(const std::uint8_t* data, std::size_t size) {
    static const bool skip_overlong = [] {
        const char* value = std::getenv("QUORB_FUZZ_SKIP_OVERLONG_CHUNKS");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return skip_overlong && has_overlong_chunk(data, size);
}

}  // namespace quorb::fuzz

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed & 1u) quorb::fuzz::fix_png_chunk_crcs(data, size);
    return size;
}
