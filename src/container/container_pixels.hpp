#pragma once
// A container image's pixels as the readings take them: row by row from libpng, held
// whole, or as the salvage reader rebuilds them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/container_record.hpp"
#include "container/pixel_source.hpp"
#include "container/png/png_reader.hpp"
#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

// Whole rows of `png` straight into the buffer the reading hands on, reported to `progress`.
class RowSource : public PixelSource {
  public:
    RowSource(PngRowReader& png, const Progress& progress);

    std::size_t read_some(std::uint8_t* out, std::size_t wanted) override;
    std::size_t slack() const override { return stride_; }
    void finish() override;

  private:
    void read_rows(std::uint8_t* out, std::uint32_t count);

    PngRowReader& png_;
    const Progress& progress_;
    std::size_t stride_;
    std::uint64_t total_;
    std::uint32_t next_row_ = 0;
    std::uint64_t next_report_ = 0;
};

// The pixels of the container at `png_path`, row by row from the first, for a writer that
// takes the start of its image from them. Throws quorb::Error unless the file still
// reads row by row with `record` ahead of its image data.
std::unique_ptr<PixelSource> open_container_pixels(const std::filesystem::path& png_path,
                                                   const ContainerRecord& record);

// The pixels of the image at `png_path`, row by row from the first, whatever text it holds,
// and its header; nullptr for an interlaced image. Throws quorb::Error when the file does
// not read as a container's image.
struct OpenedImageRows {
    std::unique_ptr<PixelSource> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> text;  // the record's text ahead of the image data
    // The chunks read so far whose CRC-32 is not that of their bytes, while `pixels` lives.
    std::function<std::size_t()> crc_mismatches;
};
OpenedImageRows open_image_rows(const std::filesystem::path& png_path);

// Pixels held whole, as a source.
std::unique_ptr<PixelSource> held_pixels(Bytes pixels);

// The record and the protected bytes of the image at `png_path` as the salvage reader
// rebuilds it; nullopt when it cannot read the file.
std::optional<ProtectedData> salvaged_protected_data(const std::filesystem::path& png_path);

}  // namespace quorb
