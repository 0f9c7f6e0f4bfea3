#pragma once
// Follows a PNG file's bytes in the order a reader takes them, from the signature on,
// and checks each chunk's CRC-32 as its last byte passes. libpng is told to ignore the
// CRCs (damaged bytes must reach the parity), so this is where a reading learns whether
// any byte of the file, parity bytes included, changed since it was written.
#include <cstddef>
#include <cstdint>

namespace quorb {

class PngChunkCrcTally {
  public:
    void take(const std::uint8_t* bytes, std::size_t size);
    // Chunks read whole whose stored CRC-32 is not that of their type and data.
    std::size_t mismatches() const { return mismatches_; }

  private:
    enum class Field { signature, header, data, crc };
    Field field_ = Field::signature;
    std::uint8_t held_[8]{};     // the signature, header or CRC bytes read so far
    std::size_t held_size_ = 0;  // of the field being read
    std::uint64_t data_left_ = 0;
    std::uint32_t crc_ = 0;
    std::size_t mismatches_ = 0;
};

}  // namespace quorb
