#include "container/container_shape.hpp"

#include <exception>
#include <optional>
#include <string>

#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// The image the record's protected length asks for; nullopt when the record does not
// tell, which the reading reports in its turn (after the image, as it always does).
std::optional<ImageSize> recorded_image_size(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        Json record = parse_json(*text);
        if (!record.is_object()) return std::nullopt;
        return image_size_for(ContainerRecord(std::move(record)).protected_length());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void check_container_image(const PngHeader& header, const fs::path& png_path) {
    // The writer's image is square or one row short of square; a wider one would make
    // every reader hold rows of any length the file cares to declare.
    bool fits = std::uint64_t{header.width} <= std::uint64_t{header.height} + 1;
    if (const std::optional<ImageSize> recorded = recorded_image_size(header.text);
        fits && recorded) {
        // A protected length larger than the image is read as far as the image goes.
        fits = header.width <= recorded->width && header.height <= recorded->height;
    }
    if (!fits) {
        // The writer puts the record ahead of the image data: without one there, this is
        // no container, and is told so as every other PNG without a record is.
        if (!header.text) record_of_text(header.text, png_path);
        throw Error(file_failure_text(
            "Cannot read", path_to_utf8(png_path),
            "its image of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                " pixels does not have the shape of a container's image"));
    }
}

ImageCheck container_image_check(const fs::path& png_path) {
    return [png_path](const PngHeader& header) { check_container_image(header, png_path); };
}

}  // namespace quorb
