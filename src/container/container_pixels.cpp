/*
 * Supplies a container image's RGB bytes through one interface, whether they come from memory or
 * from a PNG decoded row by row. Sources are read front to back, and finish() then reads the rows
 * nobody asked for, so that the PNG reader reaches the end of the file. The opening functions hand
 * out sources that own what they read from, while a RowSource only borrows its reader and
 * progress. The salvage path returns the rebuilt data whole instead of a source.
 */
#include "container/container_pixels.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "container/container_format.hpp"
#include "container/container_shape.hpp"
#include "container/png/png_salvage.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// Rows read from libpng at a time, when what is left to finish() the image is read.
constexpr std::size_t kRowBufferBytes = std::size_t{1} << 20;

class MemorySource : public PixelSource {
  public:
    explicit MemorySource(ByteView pixels) : pixels_(pixels) {}
    std::size_t read_some(std::uint8_t* out, std::size_t wanted) override {
        // Capped at what is left, so a read at the end returns 0 instead of failing.
        const std::size_t n = std::min(wanted, pixels_.size() - pos_);
        std::memcpy(out, pixels_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    std::size_t slack() const override { return 0; }
    void finish() override {}

  private:
    ByteView pixels_;
    std::size_t pos_ = 0;
};

// A MemorySource that owns its pixels.
class HeldSource : public PixelSource {
  public:
    // source_ views pixels_, so pixels_ must stay declared first: members are built in declaration
    // order.
    explicit HeldSource(Bytes pixels) : pixels_(std::move(pixels)), source_(pixels_) {}
    std::size_t read_some(std::uint8_t* out, std::size_t wanted) override {
        return source_.read_some(out, wanted);
    }
    std::size_t slack() const override { return 0; }
    void finish() override {}

  private:
    Bytes pixels_;
    MemorySource source_;
};

// A RowSource that owns its reader, reporting nothing.
class OwnedRowSource : public PixelSource {
  public:
    // rows_ keeps references to png_ and progress_ and takes its stride from png_, so both must be
    // declared ahead of it.
    explicit OwnedRowSource(const fs::path& path)
        : png_(path, PNG_METADATA_KEY, container_image_check(path)), rows_(png_, progress_) {}
    const PngRowReader& png() const { return png_; }
    std::size_t read_some(std::uint8_t* out, std::size_t wanted) override {
        return rows_.read_some(out, wanted);
    }
    std::size_t slack() const override { return rows_.slack(); }
    void finish() override { rows_.finish(); }

  private:
    PngRowReader png_;
    Progress progress_;
    RowSource rows_;
};

}  // namespace

RowSource::RowSource(PngRowReader& png, const Progress& progress)
    : png_(png),
      progress_(progress),
      stride_(std::size_t{png.width()} * 3),
      total_(std::uint64_t{stride_} * png.height()) {}

std::size_t RowSource::read_some(std::uint8_t* out, std::size_t wanted) {
    const std::uint32_t left = png_.height() - next_row_;
    if (left == 0) throw std::logic_error("read past the image's last row");
    // Rounds up to whole rows, so the result can exceed `wanted` by up to a row less one byte,
    // which is why slack() is a whole stride. With a stride of 300, a request for 1,000 bytes
    // writes 4 rows, 1,200 bytes; `out` must have room for them.
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::size_t>((wanted + stride_ - 1) / stride_, left));
    read_rows(out, count);
    return std::size_t{count} * stride_;
}

void RowSource::finish() {
    if (next_row_ < png_.height()) {
        // At least one row, even where a single row is longer than the buffer size, and no more
        // rows than the image has.
        const std::uint32_t per_read = static_cast<std::uint32_t>(
            std::clamp<std::size_t>(kRowBufferBytes / stride_, 1, png_.height()));
        Bytes rows(std::size_t{per_read} * stride_);
        while (next_row_ < png_.height()) {
            read_rows(rows.data(), std::min(per_read, png_.height() - next_row_));
        }
    }
    // Called only once every row has been read, whether by read_some() or by the loop above.
    png_.finish();
    progress_.step(phase::read_image, total_, total_);
}

void RowSource::read_rows(std::uint8_t* out, std::uint32_t count) {
    const std::uint64_t done = std::uint64_t{next_row_} * stride_;
    progress_.cancellation.throw_if_requested();
    // Reports at the first row and then once per kProgressStepBytes at most, while cancellation is
    // checked on every call.
    if (done >= next_report_) {
        progress_.step(phase::read_image, done, total_);
        next_report_ = done + kProgressStepBytes;
    }
    png_.read_rows(out, count);
    next_row_ += count;
}

std::unique_ptr<PixelSource> open_container_pixels(const fs::path& png_path,
                                                   const ContainerRecord& record) {
    auto source = std::make_unique<OwnedRowSource>(png_path);
    const PngRowReader& png = source->png();
    // The file is opened anew here, so its record is compared with the one the caller holds before
    // any pixel is handed out.
    if (!png.row_by_row() || !png.text() || record_of_text(png.text(), png_path) != record) {
        throw Error(file_failure_text("Cannot read", path_to_utf8(png_path),
                                      "it changed while it was being read"));
    }
    return source;
}

std::unique_ptr<PixelSource> held_pixels(Bytes pixels) {
    return std::make_unique<HeldSource>(std::move(pixels));
}

OpenedImageRows open_image_rows(const fs::path& png_path) {
    auto source = std::make_unique<OwnedRowSource>(png_path);
    const PngRowReader& png = source->png();
    // The header and text are taken before `source` is moved away; for an interlaced image they
    // are returned with `pixels` left null.
    OpenedImageRows rows{nullptr, png.width(), png.height(), png.text(), {}};
    if (png.row_by_row()) {
        // The reference stays good after the move below, since moving the unique_ptr leaves the
        // object it owns in place.
        rows.crc_mismatches = [&png] { return png.crc_mismatches(); };  // lives in `source`
        rows.pixels = std::move(source);
    }
    return rows;
}

std::optional<ProtectedData> salvaged_protected_data(const fs::path& png_path) {
    try {
        // An Error from judging the salvaged record counts as unreadable too; other exceptions
        // pass through.
        return protected_data_of(
            salvage_png_rgb(png_path, PNG_METADATA_KEY, container_image_check(png_path)), png_path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace quorb
