#pragma once
// The shapes a container's image can have, judged from its header chunks before any
// memory is set aside for its pixels, so that memory never follows a hostile shape.
#include <filesystem>

#include "container/png/png_reader.hpp"

namespace quorb {

// Throws quorb::Error unless `header` describes an image the writer could have made:
// as wide as the square root of its pixel count (never more than one column wider than
// it is tall) and, when the record ahead of the image data gives a protected length, no
// wider or taller than that length needs. A record it cannot read is left to the reading.
void check_container_image(const PngHeader& header, const std::filesystem::path& png_path);

// check_container_image for the file `png_path`, as the PNG readers take it.
ImageCheck container_image_check(const std::filesystem::path& png_path);

}  // namespace quorb
