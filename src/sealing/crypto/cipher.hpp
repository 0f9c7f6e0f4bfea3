#pragma once
// Keys and cipher of the sealed payload (PBKDF2-HMAC-SHA1, AES-256-GCM).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "support/bytes.hpp"

namespace quorb {

inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 16;
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr int PBKDF2_ITERATIONS = 100000;

// A derived key; wiped when it goes out of scope.
class SecretKey {
  public:
    SecretKey() = default;
    ~SecretKey();
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    std::array<std::uint8_t, KEY_SIZE> bytes{};
};

// Fills with bytes from the operating system's secure random source.
void fill_random(std::span<std::uint8_t> out);

// PBKDF2-HMAC-SHA1 over the password's ISO-8859-1 bytes; the password is UTF-8 text.
// Throws quorb::Error when a character lies above U+00FF.
void derive_key(std::string_view password, ByteView salt, SecretKey& key);

// AES-256-GCM, no associated data, over data that arrives a buffer at a time, in place.
class GcmStream {
  public:
    enum class Direction { encrypt, decrypt };
    GcmStream(Direction direction, const SecretKey& key, ByteView nonce);
    ~GcmStream();
    GcmStream(const GcmStream&) = delete;
    GcmStream& operator=(const GcmStream&) = delete;

    void update(std::span<std::uint8_t> data);
    // The same from `in` to `out`, which holds at least as many bytes.
    void update(ByteView in, std::uint8_t* out);
    // After the last update: the tag of what was encrypted.
    void finish_encrypt(std::span<std::uint8_t, TAG_SIZE> tag);
    // After the last update: throws quorb::Error when `tag` does not match.
    void finish_decrypt(ByteView tag);

  private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

}  // namespace quorb
