#include "container/parity_encoder.hpp"

#include <algorithm>
#include <stdexcept>

#include "container/reed_solomon.hpp"

namespace quorb {
namespace {

// Pieces per batch: about 1 MiB of codewords, small enough to stay in cache.
constexpr std::size_t kBatchPieces = 4096;
constexpr std::size_t kBatchBytes = kBatchPieces * rs::kDataBytes;

}  // namespace

ParityEncoder::ParityEncoder(ByteSink out) : out_(std::move(out)) {
    pieces_.reserve(kBatchBytes);
    codewords_.resize(rs::protected_length(kBatchBytes));
}

void ParityEncoder::encode_batch() {
    // Parity is per piece, so a batch of whole pieces encodes as it would in one pass.
    const std::size_t length = rs::protected_length(pieces_.size());
    rs::encode_into(pieces_.data(), pieces_.size(), codewords_.data());
    out_(ByteView(codewords_.data(), length));
    pieces_.clear();
}

void ParityEncoder::resume_at(std::uint64_t offset, ByteView partial) {
    if (bytes_in_ != 0 || partial.size() != offset % rs::kDataBytes) {
        throw std::logic_error("parity resumed other than at the start of a piece");
    }
    bytes_in_ = offset;
    pieces_.assign(partial.begin(), partial.end());
}

void ParityEncoder::write(ByteView compressed) {
    bytes_in_ += compressed.size();
    // Whole batches are encoded where they lie, without gathering them first.
    while (pieces_.empty() && compressed.size() >= kBatchBytes) {
        rs::encode_into(compressed.data(), kBatchBytes, codewords_.data());
        out_(ByteView(codewords_.data(), rs::protected_length(kBatchBytes)));
        compressed = compressed.subspan(kBatchBytes);
    }
    while (!compressed.empty()) {
        const std::size_t take = std::min(kBatchBytes - pieces_.size(), compressed.size());
        pieces_.insert(pieces_.end(), compressed.begin(),
                       compressed.begin() + static_cast<std::ptrdiff_t>(take));
        compressed = compressed.subspan(take);
        if (pieces_.size() == kBatchBytes) encode_batch();
    }
}

void ParityEncoder::finish() {
    if (!pieces_.empty()) encode_batch();
}

}  // namespace quorb
