/*
 * Cuts a stream of protected bytes into image rows inside ring buffers. add() copies bytes through
 * start_row() and end_row(), which take a buffer when none is open and publish it when its batch
 * is full, so a row may be spread over several calls. finish() comes last: it pads, hands over a
 * batch still open and closes the ring. Once missed_ is set, add() ignores its bytes and finish()
 * lays no more rows.
 */
#include "container/image_rows.hpp"

#include <algorithm>

#include "container/stage_buffers.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Rows handed to the image writer at a time (at least one).
constexpr std::size_t kRowBatchBytes = std::size_t{1} << 20;

}  // namespace

// A stride of 3000 bytes gives 1048576 / 3000 = 349 rows, or the height if that is less; a stride
// above 1 MiB still gives 1.
std::uint32_t ImageRows::rows_per_batch(std::size_t stride, std::uint32_t height) {
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(
        kRowBatchBytes / std::max<std::size_t>(stride, 1), 1, std::max<std::uint32_t>(height, 1)));
}

ImageRows::ImageRows(BufferRing& rows, const ContainerLayout& layout, bool expected)
    : rows_(rows),
      expected_(expected),
      stride_(std::size_t{layout.size.width} * 3),
      rows_per_batch_(rows_per_batch(stride_, layout.size.height)),
      // An image of the expected width holds at most as many rows as it is wide.
      row_limit_(expected ? layout.size.width : layout.size.height),
      protected_limit_(expected ? std::uint64_t{stride_} * layout.size.width
                                : layout.protected_length) {}

void ImageRows::add(ByteView bytes) {
    if (missed_) return;
    protected_done_ += bytes.size();
    if (protected_done_ > protected_limit_) {
        if (!expected_) throw Error(kChangedBetweenPasses);
        missed_ = true;
        return;
    }
    while (!bytes.empty()) {
        if (column_ == 0) start_row();
        const std::size_t take = std::min(stride_ - column_, bytes.size());
        std::copy_n(bytes.begin(), take, row_ + 1 + column_);
        column_ += take;
        bytes = bytes.subspan(take);
        if (column_ == stride_) end_row();
    }
}

void ImageRows::finish(std::uint64_t stream_bytes) {
    if (expected_ && !missed_) {
        const ContainerLayout layout = container_layout_for(stream_bytes);
        if (std::size_t{layout.size.width} * 3 == stride_) {
            // Until here the limit was the width; the true height decides how many rows of zeros
            // follow.
            row_limit_ = layout.size.height;
        } else {
            missed_ = true;
        }
    }
    while (!missed_ && rows_laid_ < row_limit_) {
        if (column_ == 0) start_row();
        std::fill(row_ + 1 + column_, row_ + 1 + stride_, 0);
        column_ = stride_;
        end_row();
    }
    // A batch is still open if the image was missed midway or the limit lowered above was already
    // met; a half-laid row is not counted.
    if (!batch_.empty()) rows_.publish(rows_in_batch_ * (stride_ + 1));
    rows_.close();
}

void ImageRows::start_row() {
    if (rows_laid_ == row_limit_) throw Error(kChangedBetweenPasses);
    if (batch_.empty()) {
        batch_ = rows_.acquire();
        rows_in_batch_ = 0;
    }
    row_ = batch_.data() + rows_in_batch_ * (stride_ + 1);
    row_[0] = 0;  // filter None
}

void ImageRows::end_row() {
    column_ = 0;
    ++rows_laid_;
    if (++rows_in_batch_ == rows_per_batch_ || rows_laid_ == row_limit_) {
        rows_.publish(rows_in_batch_ * (stride_ + 1));
        batch_ = {};
    }
}

}  // namespace quorb
