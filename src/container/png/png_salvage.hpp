#pragma once
// Second reading of a container image whose normal decoding failed or gave pixels the
// parity could not repair: for an 8-bit RGB, non-interlaced image stored in stored
// deflate blocks, the pixels are rebuilt from the file's layout (stored_layout.hpp).
// It reads the file whole: at its peak it holds the file, the image data gathered from
// its chunks and the rebuilt pixels, about three times the file's size.
#include <filesystem>
#include <string_view>

#include "container/png/png_reader.hpp"

namespace quorb {

// Throws quorb::Error when the file is not such an image or its header chunks,
// the text chunk with `keyword` included, cannot be read, or `check` refuses them.
DecodedPng salvage_png_rgb(const std::filesystem::path& path, std::string_view keyword,
                           const ImageCheck& check = {});

}  // namespace quorb
