#pragma once
// A file read and encrypted a buffer at a time. Two readings with the same key and nonce
// give the same ciphertext, so a writer that needs two passes reads the file twice
// rather than hold it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "sealing/crypto/cipher.hpp"
#include "support/bytes.hpp"
#include "support/file_reader.hpp"

namespace quorb {

class EncryptedInput {
  public:
    EncryptedInput(const std::filesystem::path& input, const SecretKey& key, ByteView nonce);
    // The same from a file opened already.
    EncryptedInput(FileReader reader, const SecretKey& key, ByteView nonce);

    // Reads and encrypts the next piece into `buffer`, which it fills unless the file
    // ends first; returns the length, 0 at the end of the file.
    std::size_t next_into(std::span<std::uint8_t> buffer);

    // After the last piece.
    std::array<std::uint8_t, TAG_SIZE> tag();

    std::uint64_t size() const { return size_; }
    std::optional<std::uint64_t> size_when_opened() const { return reader_.size_when_opened(); }

  private:
    FileReader reader_;
    GcmStream gcm_;
    std::uint64_t size_ = 0;
};

}  // namespace quorb
