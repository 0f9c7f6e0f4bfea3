/*
 * Matches an xz stream, as it arrives, with the form the xz stage gives stored pieces, and records
 * a checkpoint at the end of each full piece that fits. observe() lets follow() cut its input at
 * piece ends, so that the digest is copied when it has taken the bytes up to the checkpoint and
 * none after it. Once left_form_ is set, the rest of the stream is only digested, until restart().
 */
#include "container/xz/stored_piece_trail.hpp"

#include <isa-l/crc64.h>

#include <algorithm>

namespace quorb {
namespace {

constexpr std::size_t kPiece = kXzPieceBytes;
// The reuse wants one of the last few checkpoints; more would only cost memory.
constexpr std::size_t kKept = 16;

}  // namespace

StoredPieceTrail::StoredPieceTrail(std::uint64_t random_from)
    : random_from_(random_from), start_(xz_large_stream_start()) {}

void StoredPieceTrail::restart() {
    position_ = 0;
    left_form_ = false;
    at_checkpoint_ = false;
    header_taken_ = 0;
    data_taken_ = 0;
    histogram_.clear();
    current_ = {};
    checkpoints_.clear();
}

void StoredPieceTrail::observe(ByteView bytes, Sha256& digest) {
    while (!bytes.empty()) {
        if (left_form_) {
            digest.update(bytes);
            return;
        }
        // This may be less than was given: follow() stops at a checkpoint or where the form is
        // left, and the next turn deals with the rest.
        const std::size_t taken = follow(bytes);
        digest.update(bytes.first(taken));
        bytes = bytes.subspan(taken);
        if (at_checkpoint_) {
            checkpoints_.push_back({current_, digest});
            if (checkpoints_.size() > kKept) checkpoints_.pop_front();
            at_checkpoint_ = false;
            if (listener_) listener_(current_);
        }
    }
}

std::size_t StoredPieceTrail::follow(ByteView bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && !left_form_) {
        const ByteView rest = bytes.subspan(taken);
        if (position_ < start_.size()) {
            const std::size_t take = std::min<std::size_t>(start_.size() - position_, rest.size());
            if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take),
                            start_.begin() + static_cast<std::ptrdiff_t>(position_))) {
                left_form_ = true;
                break;
            }
            position_ += take;
            taken += take;
            continue;
        }
        if (header_taken_ < 3) {
            take_header_byte(rest.front());
            ++position_;
            ++taken;
            continue;
        }
        const ByteView data = rest.first(std::min(kPiece - data_taken_, rest.size()));
        // The piece's first input byte decides. With random_from_ at 100000, the pieces at 0 and
        // 65536 are measured, the one at 131072 is not.
        const bool measured = current_.input_bytes() < random_from_;
        current_.crc64 = crc64_ecma_refl(current_.crc64, data.data(), data.size());
        if (measured) histogram_.add(data);
        data_taken_ += data.size();
        position_ += data.size();
        taken += data.size();
        if (data_taken_ == kPiece) {
            // A piece the xz stage would not have stored leaves its form.
            if (measured && !histogram_.looks_incompressible()) {
                left_form_ = true;
                break;
            }
            ++current_.pieces;
            // A full piece adds 3 + 65536 = 65539 bytes.
            current_.lzma2_bytes += 3 + kPiece;
            current_.stream_bytes = position_;
            header_taken_ = 0;
            data_taken_ = 0;
            histogram_.clear();
            at_checkpoint_ = true;
            break;
        }
    }
    return taken;
}

void StoredPieceTrail::take_header_byte(std::uint8_t byte) {
    // The header expected is that of a full piece, 01 FF FF for the first and 02 FF FF after it,
    // so a compressed chunk, a shorter last piece or the end marker leaves the form here.
    if (byte != xz_stored_piece_header(current_.pieces, kPiece)[header_taken_]) {
        left_form_ = true;
        return;
    }
    ++header_taken_;
}

}  // namespace quorb
