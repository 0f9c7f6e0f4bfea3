#pragma once
// The parity stage of a reading, the encoder's counterpart: protected bytes in, the
// compressed stream out, a batch of codewords at a time. Each codeword is checked and
// corrected, the batch split over `workers` threads, or its parity is dropped unchecked
// for a reader that checks the compressed stream's digest instead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/parity/reed_solomon.hpp"
#include "support/bytes.hpp"
#include "support/worker_pool.hpp"

namespace quorb {

class ParityCorrector {
  public:
    ParityCorrector(bool check, std::size_t workers);

    // The codewords of `batch` (the last may be short), the first of them the stream's
    // `first_block`th, as data bytes at `out`, which has room for
    // rs::data_length(batch.size()); returns how many. Throws quorb::Error for the first
    // codeword that cannot be corrected, the one a pass in order would meet first.
    std::size_t correct(ByteView batch, std::size_t first_block, std::uint8_t* out);
    // Codewords corrected so far.
    std::size_t corrected_blocks() const { return corrected_blocks_; }

  private:
    bool check_;
    WorkerPool pool_;
    // Each part of a batch has its own workspace and count.
    std::vector<rs::Workspace> workspaces_;
    std::vector<std::size_t> corrected_;
    std::size_t corrected_blocks_ = 0;
};

}  // namespace quorb
