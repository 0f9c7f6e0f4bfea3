/*
 * Copies incoming pieces into a buffer acquired from the ring and publishes it when it is full,
 * when the label changes or on flush. A non-empty filling_ marks a buffer as begun.
 */
#include "support/ring_filler.hpp"

#include <algorithm>

namespace quorb {

void RingFiller::write(ByteView bytes, std::uint32_t label) {
    while (!bytes.empty()) {
        if (!filling_.empty() && label_ != label) flush();
        if (filling_.empty()) {
            filling_ = ring_.acquire();
            filled_ = 0;
            label_ = label;
        }
        const std::size_t take = std::min(filling_.size() - filled_, bytes.size());
        std::copy_n(bytes.begin(), take, filling_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += take;
        bytes = bytes.subspan(take);
        if (filled_ == filling_.size()) flush();
    }
}

std::span<std::uint8_t> RingFiller::buffer() {
    // Publishes a partly filled buffer first, so that data reaches the ring in the order it came.
    flush();
    return ring_.acquire();
}

void RingFiller::commit(std::size_t size, std::uint32_t label) {
    written_ += size;
    ring_.publish(size, label);
}

void RingFiller::flush() {
    if (filling_.empty()) return;
    filling_ = {};
    commit(filled_, label_);
}

void RingFiller::close() {
    flush();
    ring_.close();
}

}  // namespace quorb
