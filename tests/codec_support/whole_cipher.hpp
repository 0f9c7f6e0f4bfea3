#pragma once
// AES-256-GCM over a whole buffer in place, through the cipher stream the seal uses.
#include <cstddef>
#include <limits>
#include <span>

#include "sealing/crypto/cipher.hpp"
#include "support/bytes.hpp"

namespace quorb {

// Encrypts `data` in place, `max_chunk` bytes per update, and writes the 16-byte tag.
void encrypt_in_place(const SecretKey& key, ByteView nonce, std::span<std::uint8_t> data,
                      std::span<std::uint8_t, TAG_SIZE> tag,
                      std::size_t max_chunk = std::numeric_limits<std::size_t>::max());

// Decrypts in place; throws quorb::Error when the tag does not match (data then
// unspecified) or when the nonce is not 12 bytes or the tag not 16.
void decrypt_in_place(const SecretKey& key, ByteView nonce, std::span<std::uint8_t> data,
                      ByteView tag,
                      std::size_t max_chunk = std::numeric_limits<std::size_t>::max());

}  // namespace quorb
