#pragma once
// PBKDF2-HMAC-SHA1 with its 20-byte output blocks derived side by side. Each block is an
// independent chain of HMACs over the salt and its own index, so a 32-byte key (two
// blocks) costs one block's time on two cores instead of two.
#include <cstdint>
#include <span>
#include <string_view>

#include "support/bytes.hpp"

namespace quorb {

inline constexpr std::size_t kPbkdf2Sha1BlockBytes = 20;

// Block `index` (from 1) of PBKDF2-HMAC-SHA1: T_index.
void pbkdf2_hmac_sha1_block(std::string_view password, ByteView salt, int iterations,
                            std::uint32_t index,
                            std::span<std::uint8_t, kPbkdf2Sha1BlockBytes> out);

// PBKDF2-HMAC-SHA1 into `out` (any length), the first block on a thread of its own,
// joined before the call returns; the others on the caller's thread.
void pbkdf2_hmac_sha1_side_by_side(std::string_view password, ByteView salt, int iterations,
                                   std::span<std::uint8_t> out);

}  // namespace quorb
