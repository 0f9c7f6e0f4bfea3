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
