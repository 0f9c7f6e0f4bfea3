#pragma once
// The parity stage of the writer: a compressed stream in, its protected bytes out
// (each 223-byte piece followed by its 32 parity bytes), a batch of pieces at a time,
// each batch split over `workers` threads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/parity/reed_solomon.hpp"
#include "support/byte_sink.hpp"
#include "support/bytes.hpp"
#include "support/worker_pool.hpp"

namespace quorb {

class ParityEncoder {
  public:
    explicit ParityEncoder(ByteSink out, std::size_t workers = 1);

    // Before any write: the stream's first `offset` bytes were protected elsewhere but for
    // the last offset % kDataBytes, `partial`, which begin the piece that goes on here.
    void resume_at(std::uint64_t offset, ByteView partial);

    void write(ByteView compressed);
    // Encodes the last, possibly shortened, piece.
    void finish();

    std::uint64_t bytes_in() const { return bytes_in_; }

  private:
    void encode_batch();
    void encode(const std::uint8_t* pieces, std::size_t length);

    ByteSink out_;
    WorkerPool pool_;
    std::vector<rs::Workspace> workspaces_;  // one for each part of a batch
    Bytes pieces_;                           // data of the current batch
    Bytes codewords_;
    std::uint64_t bytes_in_ = 0;
};

}  // namespace quorb
