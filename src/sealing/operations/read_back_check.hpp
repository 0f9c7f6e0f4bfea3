#pragma once
// The check a seal makes before it deletes the file it sealed: the container just
// written is read back from disk the way an unseal reads it, decrypted, and compared
// byte for byte with the file.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sealing/crypto/cipher.hpp"
#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

// What the seal wrote into the container's payload.
struct SealedPayload {
    ByteView salt;
    ByteView nonce;
    const SecretKey& key;
    ByteView tag;
    std::uint64_t size;  // of the ciphertext, the sealed file's size
    std::string_view chain_json;
};

// Throws quorb::Error, its text the reason, unless reading `container` needs no repair
// and gives exactly `expected`, whose ciphertext decrypts to the bytes of `input`.
// Reports its progress as phase::verify, counting the file's bytes.
void check_container_restores(const std::filesystem::path& container,
                              const std::filesystem::path& input, const SealedPayload& expected,
                              const Progress& progress);

}  // namespace quorb
