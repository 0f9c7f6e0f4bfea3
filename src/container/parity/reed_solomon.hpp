#pragma once
// RS(255,223) over GF(2^8) (0x11D, generator 2, roots alpha^0..alpha^31), systematic,
// shortened last codeword. Full codewords go through ISA-L matrix products; only
// blocks whose syndromes are not all zero reach the full decoder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "support/bytes.hpp"

namespace quorb::rs {

inline constexpr std::size_t kParityBytes = 32;
inline constexpr std::size_t kCodewordBytes = 255;
inline constexpr std::size_t kDataBytes = kCodewordBytes - kParityBytes;

// Number of protected bytes for `data_length` bytes of data.
std::size_t protected_length(std::size_t data_length);

// Parity of one piece of at most kDataBytes bytes (a plain table-driven encoder;
// also the reference the fast path is checked against).
void piece_parity(ByteView piece, std::uint8_t* parity);

// Parity bytes for `data_length` bytes of data (32 per piece).
std::size_t parity_length(std::size_t data_length);

class Workspace;

// The parity of every piece of the `length` bytes at `src`, piece after piece
// (parity_length(length) bytes). Only reads `src`, so others may read it meanwhile.
void compute_parity(const std::uint8_t* src, std::size_t length, std::uint8_t* parity,
                    Workspace* workspace = nullptr);

// Lays the pieces at `src` and their parity out as codewords at `dst`, which may
// equal `src` (in-place expansion in a buffer large enough).
void interleave_parity(const std::uint8_t* src, std::size_t length, const std::uint8_t* parity,
                       std::uint8_t* dst);

// Both steps at once: writes the protected_length(length) protected bytes of the `length` bytes at
// `src` to `dst`. `dst` may equal `src` (in-place expansion in a buffer large enough); otherwise
// the two must not overlap. With `workspace`, nothing is allocated once it has served a
// call of this length.
void encode_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                 Workspace* workspace = nullptr);

// The work space of the batched matrix products, kept by a caller that encodes or decodes
// batch after batch on one thread so that no call allocates it anew (fresh memory costs
// page faults, which threads that allocate at once wait for in turn).
class Workspace {
  public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    struct Buffers;
    Buffers& buffers() { return *buffers_; }

  private:
    std::unique_ptr<Buffers> buffers_;
};

// Decodes `length` bytes of codewords at `src` and writes their data bytes to `dst`;
// returns the number of data bytes. `dst` may equal `src` (in-place decoding).
// Throws quorb::Error when a block cannot be corrected. When `corrected_blocks` is given,
// it receives the number of blocks whose damage was corrected. `first_block` is the
// index of the first codeword in the whole stream, for the error's cause when the
// codewords are decoded a batch at a time, with `workspace` when given.
std::size_t decode_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst,
                        std::size_t* corrected_blocks = nullptr, std::size_t first_block = 0,
                        Workspace* workspace = nullptr);

// The data bytes of `length` bytes of codewords at `src`, to `dst`, their parity dropped
// unchecked; returns their number. For a reader that checks the data otherwise.
std::size_t drop_parity_into(const std::uint8_t* src, std::size_t length, std::uint8_t* dst);

// Checks one codeword of `length` (33 to 255) bytes and corrects it in place: the number
// of its bytes that were wrong (0 for an intact one), or nullopt when it has more errors
// than the code corrects (the block is then left as it was). Slow; for damaged blocks.
std::optional<std::size_t> correct_codeword(std::uint8_t* block, std::size_t length);

// Number of data bytes decode_into produces for `length` bytes of codewords.
std::size_t data_length(std::size_t length);

}  // namespace quorb::rs
