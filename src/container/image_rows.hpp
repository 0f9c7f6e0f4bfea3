#pragma once
// The parity stage's end of the image writer: protected bytes laid into rows, each behind
// its filter byte, a batch of rows at a time into the ring the image stage writes from.
// The image's last pixels are padded with zeros.
#include <cstddef>
#include <cstdint>
#include <span>

#include "container/container_plan.hpp"
#include "support/buffer_ring.hpp"
#include "support/bytes.hpp"

namespace quorb {

class ImageRows {
  public:
    // Rows handed on at a time for rows of `stride` bytes in an image of `height` rows.
    static std::uint32_t rows_per_batch(std::size_t stride, std::uint32_t height);

    // For an image laid out as `layout`. `expected` when its lengths were guessed: the
    // rows are laid for its width, and given up (missed()) once the stream turns out to
    // need another; otherwise more bytes than the layout holds mean the payload changed.
    ImageRows(BufferRing& rows, const ContainerLayout& layout, bool expected);

    void add(ByteView bytes);
    // After the last protected byte of a stream of `stream_bytes` compressed bytes: zeros
    // to the image's end, and the ring closed.
    void finish(std::uint64_t stream_bytes);

    bool missed() const { return missed_; }
    std::uint64_t protected_done() const { return protected_done_; }
    std::uint32_t row_limit() const { return row_limit_; }

  private:
    void start_row();
    void end_row();

    BufferRing& rows_;
    const bool expected_;
    const std::size_t stride_;
    const std::uint32_t rows_per_batch_;
    std::uint32_t row_limit_;        // rows the image may have
    std::uint64_t protected_limit_;  // protected bytes its rows may hold
    bool missed_ = false;            // the image turned out not to be of the expected width
    std::uint64_t protected_done_ = 0;
    std::span<std::uint8_t> batch_;  // the rows buffer being laid, if any
    std::uint8_t* row_ = nullptr;    // the row being laid, at its filter byte
    std::size_t column_ = 0;         // bytes of the row laid so far
    std::size_t rows_in_batch_ = 0;
    std::uint32_t rows_laid_ = 0;
};

}  // namespace quorb
