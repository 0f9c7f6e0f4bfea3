/*
 * Encrypts a file as it is read: next_into() puts plaintext in the caller's buffer, encrypts it
 * there and adds to the running size. Call tag() once, after next_into() has returned 0, since it
 * ends the GCM stream.
 */
#include "sealing/crypto/encrypted_input.hpp"

#include "support/failure_context.hpp"
#include "support/paths.hpp"

namespace quorb {
EncryptedInput::EncryptedInput(const std::filesystem::path& input, const SecretKey& key,
                               ByteView nonce)
    : EncryptedInput(
          with_file_context("Cannot read", path_to_utf8(input), [&] { return FileReader(input); }),
          key, nonce) {}

EncryptedInput::EncryptedInput(FileReader reader, const SecretKey& key, ByteView nonce)
    : reader_(std::move(reader)), gcm_(GcmStream::Direction::encrypt, key, nonce) {}

std::size_t EncryptedInput::next_into(std::span<std::uint8_t> buffer) {
    const std::size_t got = reader_.read(buffer);
    // Bytes beyond `got` are stale and must stay out of the ciphertext and tag.
    gcm_.update(buffer.first(got));
    size_ += got;
    return got;
}

std::array<std::uint8_t, TAG_SIZE> EncryptedInput::tag() {
    std::array<std::uint8_t, TAG_SIZE> tag;
    gcm_.finish_encrypt(tag);
    return tag;
}

}  // namespace quorb
