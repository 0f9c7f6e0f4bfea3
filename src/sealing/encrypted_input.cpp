/*
 * Reads a file through a buffer of its own and encrypts each piece in place, so next() hands out
 * ciphertext while size_ counts the bytes so far. Once the pieces are through, tag() ends the GCM
 * stream.
 */
#include "sealing/encrypted_input.hpp"

#include "support/failure_context.hpp"

namespace quorb {
namespace {

// Input bytes handled per step.
constexpr std::size_t kBuffer = std::size_t{1} << 20;

}  // namespace

EncryptedInput::EncryptedInput(const std::filesystem::path& input, const std::string& file_path,
                               const SecretKey& key, ByteView nonce)
    : EncryptedInput(with_file_context("Cannot read", file_path, [&] { return FileReader(input); }),
                     key, nonce) {}

EncryptedInput::EncryptedInput(FileReader reader, const SecretKey& key, ByteView nonce)
    : reader_(std::move(reader)),
      gcm_(GcmStream::Direction::encrypt, key, nonce),
      buffer_(kBuffer) {}

std::span<std::uint8_t> EncryptedInput::next() {
    const std::size_t got = reader_.read(buffer_);
    // The piece points into buffer_, so the following call overwrites it; the caller must be done
    // with it by then.
    const std::span<std::uint8_t> piece(buffer_.data(), got);
    gcm_.update(piece);
    size_ += got;
    return piece;
}

std::array<std::uint8_t, TAG_SIZE> EncryptedInput::tag() {
    std::array<std::uint8_t, TAG_SIZE> tag;
    gcm_.finish_encrypt(tag);
    return tag;
}

}  // namespace quorb
