/*
 * Turns batches of codewords into data bytes, either by copying the data alone or by decoding on
 * the pool. The parts write to separate ranges of the output and each to its own workspace and
 * count, so they need no lock; the counts are summed once run_ranges() has returned.
 */
#include "container/parity/parity_corrector.hpp"

#include <algorithm>

#include "support/race_annotations.hpp"

namespace quorb {

// Dropping parity does not use the pool, so one thread is enough then.
ParityCorrector::ParityCorrector(bool check, std::size_t workers)
    : check_(check),
      pool_(check ? workers : 1),
      workspaces_(pool_.threads()),
      corrected_(pool_.threads()) {}

std::size_t ParityCorrector::correct(ByteView batch, std::size_t first_block, std::uint8_t* out) {
    if (!check_) return rs::drop_parity_into(batch.data(), batch.size(), out);
    // ISA-L's assembly reads and writes these bytes unseen by ThreadSanitizer.
    announce_read(batch.data(), batch.size());
    const std::size_t blocks = (batch.size() + rs::kCodewordBytes - 1) / rs::kCodewordBytes;
    // A part that gets no blocks would otherwise have its last count added again.
    std::fill(corrected_.begin(), corrected_.end(), 0);
    pool_.run_ranges(blocks, [&](std::size_t part, std::size_t first, std::size_t end) {
        const std::size_t begin = first * rs::kCodewordBytes;
        rs::decode_into(batch.data() + begin,
                        std::min(batch.size(), end * rs::kCodewordBytes) - begin,
                        out + first * rs::kDataBytes, &corrected_[part], first_block + first,
                        &workspaces_[part]);
    });
    const std::size_t length = rs::data_length(batch.size());
    announce_write(out, length);
    for (const std::size_t corrected : corrected_) corrected_blocks_ += corrected;
    return length;
}

}  // namespace quorb
