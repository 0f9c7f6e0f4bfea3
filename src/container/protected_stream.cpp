#include "container/protected_stream.hpp"

#include <algorithm>
#include <cstring>

#include "container/reed_solomon.hpp"

namespace quorb {
namespace {

// Pieces per batch: about 1 MiB of codewords, small enough to stay in cache.
constexpr std::size_t kBatchPieces = 4096;

}  // namespace

ProtectedByteSource::ProtectedByteSource(ByteView compressed) : compressed_(compressed) {}

void ProtectedByteSource::refill() {
    const std::size_t length =
        std::min(kBatchPieces * rs::kDataBytes, compressed_.size() - pieces_done_);
    // Parity is per piece, so a batch of whole pieces encodes as it would in one pass.
    batch_.resize(rs::protected_length(length));
    rs::encode_into(compressed_.data() + pieces_done_, length, batch_.data());
    pieces_done_ += length;
    batch_pos_ = 0;
}

void ProtectedByteSource::read(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        if (batch_pos_ == batch_.size()) {
            if (pieces_done_ == compressed_.size()) {
                std::memset(out, 0, size);
                return;
            }
            refill();
        }
        const std::size_t n = std::min(size, batch_.size() - batch_pos_);
        std::memcpy(out, batch_.data() + batch_pos_, n);
        batch_pos_ += n;
        out += n;
        size -= n;
    }
}

}  // namespace quorb
