/*
 * Compares an incoming xz stream with the form a writer gives pieces it stores, keeping counters
 * and a running CRC64 instead of the data. Bytes pass through the fixed stream start, then
 * alternate between a three-byte piece header and the piece's data. A mismatch stops the matching
 * until restart(), but checkpoints already found stay.
 */
#include "container/stored_piece_trail.hpp"

#include <isa-l/crc64.h>

#include <algorithm>

namespace quorb {
namespace {

constexpr std::size_t kPiece = kXzPieceBytes;
// The reuse wants one of the last few checkpoints; more would only cost memory.
constexpr std::size_t kKept = 16;

}  // namespace

StoredPieceTrail::StoredPieceTrail() : start_(xz_large_stream_start()) {}

void StoredPieceTrail::restart() {
    position_ = 0;
    left_form_ = false;
    header_taken_ = 0;
    data_taken_ = 0;
    current_ = {};
    checkpoints_.clear();
}

void StoredPieceTrail::observe(ByteView bytes) {
    while (!bytes.empty() && !left_form_) {
        if (position_ < start_.size()) {
            const std::size_t take = std::min<std::size_t>(start_.size() - position_, bytes.size());
            if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take),
                            start_.begin() + static_cast<std::ptrdiff_t>(position_))) {
                left_form_ = true;
                return;
            }
            position_ += take;
            bytes = bytes.subspan(take);
            continue;
        }
        if (header_taken_ < 3) {
            take_header_byte(bytes.front());
            bytes = bytes.subspan(1);
            ++position_;
            continue;
        }
        // Data bytes are not compared, since a stored piece may hold anything. A call can end or
        // begin mid-piece: with 65,000 bytes taken and 1,000 offered, 536 complete the piece and
        // the other 464 go round again, starting with the next header.
        const std::size_t take = std::min(kPiece - data_taken_, bytes.size());
        current_.crc64 = crc64_ecma_refl(current_.crc64, bytes.data(), take);
        data_taken_ += take;
        position_ += take;
        bytes = bytes.subspan(take);
        if (data_taken_ == kPiece) {
            ++current_.pieces;
            current_.lzma2_bytes += 3 + kPiece;
            current_.stream_bytes = position_;
            // Copied only at a piece's end, where the CRC64, piece count and stream position
            // agree.
            checkpoints_.push_back(current_);
            if (checkpoints_.size() > kKept) checkpoints_.pop_front();
            header_taken_ = 0;
            data_taken_ = 0;
        }
    }
}

void StoredPieceTrail::take_header_byte(std::uint8_t byte) {
    if (byte != xz_stored_piece_header(current_.pieces, kPiece)[header_taken_]) {
        left_form_ = true;
        return;
    }
    ++header_taken_;
}

}  // namespace quorb
