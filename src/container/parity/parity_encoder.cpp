#include "container/parity/parity_encoder.hpp"

#include <algorithm>
#include <stdexcept>

#include "container/parity/reed_solomon.hpp"

namespace quorb {
namespace {

// Pieces per batch: about 1 MiB of codewords, small enough to stay in cache.
constexpr std::size_t kBatchPieces = 4096;
constexpr std::size_t kBatchBytes = kBatchPieces * rs::kDataBytes;

}  // namespace

ParityEncoder::ParityEncoder(ByteSink out, std::size_t workers)
    : out_(std::move(out)), pool_(workers), workspaces_(pool_.threads()) {
    pieces_.reserve(kBatchBytes);
    codewords_.resize(rs::protected_length(kBatchBytes));
}

// Parity is per piece, so a batch of whole pieces encodes as it would in one pass, and
// so does each of its parts.
void ParityEncoder::encode(const std::uint8_t* pieces, std::size_t length) {
    const std::size_t count = (length + rs::kDataBytes - 1) / rs::kDataBytes;
    pool_.run_ranges(count, [&](std::size_t part, std::size_t first, std::size_t end) {
        const std::size_t begin = first * rs::kDataBytes;
        rs::encode_into(pieces + begin, std::min(length, end * rs::kDataBytes) - begin,
                        codewords_.data() + first * rs::kCodewordBytes, &workspaces_[part]);
    });
    out_(ByteView(codewords_.data(), rs::protected_length(length)));
}

void ParityEncoder::encode_batch() {
    encode(pieces_.data(), pieces_.size());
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
        encode(compressed.data(), kBatchBytes);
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
