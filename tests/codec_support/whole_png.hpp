#pragma once
// A whole image written through the row writer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace quorb {

// Writes `height` rows of `width` * 3 bytes from `pixels` as the container writer lays
// out its image. `path` names the file in errors.
void write_rgb_png(std::FILE* file, const std::filesystem::path& path, const std::uint8_t* pixels,
                   std::uint32_t width, std::uint32_t height, std::string_view keyword,
                   std::string_view text);

}  // namespace quorb
