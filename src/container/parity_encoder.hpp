#pragma once
// The parity stage of the writer: a compressed stream in, its protected bytes out
// (each 223-byte piece followed by its 32 parity bytes), a batch of pieces at a time.
#include <cstdint>

#include "container/byte_sink.hpp"
#include "support/bytes.hpp"

namespace quorb {

class ParityEncoder {
  public:
    explicit ParityEncoder(ByteSink out);

    // Before any write: the stream's first `offset` bytes were protected elsewhere but for
    // the last offset % kDataBytes, `partial`, which begin the piece that goes on here.
    void resume_at(std::uint64_t offset, ByteView partial);

    void write(ByteView compressed);
    // Encodes the last, possibly shortened, piece.
    void finish();

    std::uint64_t bytes_in() const { return bytes_in_; }

  private:
    void encode_batch();

    ByteSink out_;
    Bytes pieces_;  // data of the current batch
    Bytes codewords_;
    std::uint64_t bytes_in_ = 0;
};

}  // namespace quorb
