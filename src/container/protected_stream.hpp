#pragma once
// The parity stage of the writer: a compressed stream turned into its protected bytes
// (each 223-byte piece followed by its 32 parity bytes) a buffer at a time, then the
// zero bytes that pad the image's last pixels.
#include <cstdint>

#include "support/bytes.hpp"

namespace quorb {

class ProtectedByteSource {
  public:
    explicit ProtectedByteSource(ByteView compressed);

    // Fills `out` with the next protected bytes; past their end, with zeros.
    void read(std::uint8_t* out, std::size_t size);

  private:
    void refill();

    ByteView compressed_;
    std::size_t pieces_done_ = 0;  // bytes of compressed_ already encoded
    Bytes batch_;                  // codewords of the current batch
    std::size_t batch_pos_ = 0;
};

}  // namespace quorb
