#pragma once
// Small PNG and stream fixtures written by the tests themselves.
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_folder.hpp"
#include "support/bytes.hpp"

namespace quorb::test {

// Palette: at most 256 distinct colours, the first one marked transparent (tRNS).
enum class PngKind { Rgb, Rgba, Rgb16, Grey, InterlacedRgb, Palette };

struct TextChunk {
    std::string keyword;
    std::string text;  // ISO-8859-1 bytes, written as tEXt
    bool after_image = false;
};

// Writes `rgb` (width * height * 3 bytes) as a PNG of the given kind.
void write_png(const std::filesystem::path& path, const Bytes& rgb, unsigned width, unsigned height,
               PngKind kind, const std::vector<TextChunk>& texts);

Bytes random_bytes(std::size_t size, unsigned seed);

// Reproducible bytes in which every third 64 KiB piece is text (the xz writer's
// compressed path) and the others are random (its stored path).
Bytes mixed_bytes(std::size_t size);

// Hex SHA-256 of a file's bytes.
std::string file_sha256(const std::filesystem::path& path);

Bytes lzma_alone_compress(ByteView data);

}  // namespace quorb::test
