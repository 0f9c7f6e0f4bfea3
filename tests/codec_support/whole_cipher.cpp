/*
 * Drives one GcmStream over the caller's buffer, overwriting it chunk by chunk, then closes the
 * stream by writing the tag or checking it.
 */
#include "codec_support/whole_cipher.hpp"

#include <algorithm>

#include "support/error.hpp"

namespace quorb {
namespace {

void update_in_place(GcmStream& gcm, std::span<std::uint8_t> data, std::size_t max_chunk) {
    // A limit of 0 would give zero-length chunks and a loop that never advances, so it becomes 1.
    max_chunk = std::max<std::size_t>(max_chunk, 1);
    for (std::size_t done = 0; done < data.size();) {
        // With 10 bytes and a limit of 4, the updates take 4, 4 and 2 bytes.
        const std::size_t length = std::min(max_chunk, data.size() - done);
        gcm.update(data.subspan(done, length));
        done += length;
    }
}

}  // namespace

void encrypt_in_place(const SecretKey& key, ByteView nonce, std::span<std::uint8_t> data,
                      std::span<std::uint8_t, TAG_SIZE> tag, std::size_t max_chunk) {
    GcmStream gcm(GcmStream::Direction::encrypt, key, nonce);
    update_in_place(gcm, data, max_chunk);
    gcm.finish_encrypt(tag);
}

void decrypt_in_place(const SecretKey& key, ByteView nonce, std::span<std::uint8_t> data,
                      ByteView tag, std::size_t max_chunk) {
    // Checked before the stream exists, so a wrong size throws with data still unmodified.
    if (tag.size() != TAG_SIZE || nonce.size() != NONCE_SIZE) {
        throw Error("decryption failed: the encrypted data is incomplete");
    }
    GcmStream gcm(GcmStream::Direction::decrypt, key, nonce);
    update_in_place(gcm, data, max_chunk);
    gcm.finish_decrypt(tag);
}

}  // namespace quorb
