#include "sealing/crypto/cipher.hpp"

#include <gtest/gtest.h>

#include <string>

#include "codec_support/whole_cipher.hpp"
#include "common/error_kind_of.hpp"
#include "common/text_bytes.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

Bytes counting_salt() {
    Bytes salt(SALT_SIZE);
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
    return salt;
}

std::string derived_hex(std::string_view password, ByteView salt) {
    SecretKey key;
    derive_key(password, salt, key);
    return to_hex(key.bytes);
}

// Known answers computed once with Python's hashlib.pbkdf2_hmac('sha1', ..., 100000, 32)
// over the salt 00 01 .. 0f.
TEST(Cipher, PasswordEntersAsLatin1Bytes) {
    const Bytes salt = counting_salt();
    // "é" is the single byte E9.
    EXPECT_EQ(derived_hex("\xc3\xa9", salt),
              "65f8eb69882dfdda5e604961ea754e918c39cd290b2a965fe31576e426b3b302");
    // Its two UTF-8 bytes C3 A9 give another key: here reached through "Ã©".
    EXPECT_EQ(derived_hex("\xc3\x83\xc2\xa9", salt),
              "f90afe6f9e248008438784d246d86f81634a44bdd5f3e33b695bc446140349dd");
}

// Both characters lie above U+00FF and have no single Latin-1 byte. One of them is enough to
// refuse the password, even after plain ASCII letters.
TEST(Cipher, PasswordAboveLatin1IsRejected) {
    SecretKey key;
    EXPECT_THROW(derive_key("pass\xe3\x83\x91", counting_salt(), key), Error);  // "パ"
    EXPECT_THROW(derive_key("\xf0\x9f\x98\x80", counting_salt(), key), Error);
}

// AES-GCM test vectors with the all-zero key and nonce (McGrew and Viega, cases 13 and 14).
TEST(Cipher, MatchesPublishedGcmVectors) {
    SecretKey key;
    const Bytes nonce(NONCE_SIZE, 0);
    std::array<std::uint8_t, TAG_SIZE> tag{};

    // With nothing to encrypt, GCM still produces a tag.
    Bytes empty;
    encrypt_in_place(key, nonce, empty, tag);
    EXPECT_EQ(to_hex(tag), "530f8afbc74536b9a963b4f1c4cb738b");

    Bytes block(16, 0);
    encrypt_in_place(key, nonce, block, tag);
    EXPECT_EQ(to_hex(block), "cea7403d4d606b6e074ec5d3baf39d18");
    EXPECT_EQ(to_hex(tag), "d0d1c8a799996bf0265b98b5d48ab919");
    // Decrypts the same buffer in place with the tag just produced, which brings back the sixteen
    // plaintext bytes.
    decrypt_in_place(key, nonce, block, tag);
    EXPECT_EQ(block, Bytes(16, 0));
}

TEST(Cipher, SplitUpdatesGiveTheSameResult) {
    SecretKey key;
    fill_random(key.bytes);
    Bytes nonce(NONCE_SIZE);
    fill_random(nonce);
    Bytes plain(100);
    fill_random(plain);

    Bytes whole = plain;
    std::array<std::uint8_t, TAG_SIZE> whole_tag{};
    encrypt_in_place(key, nonce, whole, whole_tag);
    // The sizes fall below, on and above the 16-byte AES block, and just below, on and above the
    // 100 bytes of data, which do not end on a block boundary.
    for (const std::size_t chunk : {1, 7, 16, 17, 99, 100, 1000}) {
        SCOPED_TRACE(chunk);
        Bytes data = plain;
        std::array<std::uint8_t, TAG_SIZE> tag{};
        // Key and nonce repeat here only to make the results comparable. GCM needs a new nonce for
        // every message under one key.
        encrypt_in_place(key, nonce, data, tag, chunk);
        EXPECT_EQ(data, whole);
        EXPECT_EQ(tag, whole_tag);
        decrypt_in_place(key, nonce, data, tag, chunk);
        EXPECT_EQ(data, plain);
    }
}

// A crypto section as the seal lays it out: salt, nonce, ciphertext, tag.
Bytes seal(std::string_view password, ByteView plain) {
    // The section gets its final size at once, because the spans below point into it and a later
    // resize could leave them dangling.
    Bytes section(SALT_SIZE + NONCE_SIZE + plain.size() + TAG_SIZE);
    const std::span<std::uint8_t> all(section);
    fill_random(all.first(SALT_SIZE + NONCE_SIZE));
    SecretKey key;
    // The salt must be filled before this call, as the key depends on it.
    derive_key(password, all.first(SALT_SIZE), key);
    const auto data = all.subspan(SALT_SIZE + NONCE_SIZE, plain.size());
    // Encryption works in place, so the plaintext is first copied to where the ciphertext will
    // stand.
    std::copy(plain.begin(), plain.end(), data.begin());
    encrypt_in_place(key, all.subspan(SALT_SIZE, NONCE_SIZE), data, all.last<TAG_SIZE>());
    return section;
}

// The reverse cut; `cached` skips the derivation when the salt is known.
Bytes open(std::string_view password, ByteView section, const SecretKey* cached = nullptr) {
    SecretKey key;
    if (cached) {
        key.bytes = cached->bytes;
    } else {
        derive_key(password, section.first(SALT_SIZE), key);
    }
    // Copies the bytes from offset 28 up to the last 16, so decrypting leaves the section itself
    // unchanged. The section must hold at least 44 bytes, or the range would end before it begins.
    Bytes data(section.begin() + SALT_SIZE + NONCE_SIZE, section.end() - TAG_SIZE);
    decrypt_in_place(key, section.subspan(SALT_SIZE, NONCE_SIZE), data, section.last(TAG_SIZE));
    return data;
}

TEST(Cipher, EmptyPlaintextSealsToFortyFourBytes) {
    const Bytes section = seal("pw", {});
    EXPECT_EQ(section.size(), 44u);
    // An empty view at offset 28; the digest expected below is that of empty input.
    const ByteView ciphertext = ByteView(section).subspan(SALT_SIZE + NONCE_SIZE, 0);
    EXPECT_EQ(sha256_hex(ciphertext),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(open("pw", section).empty());
}

TEST(Cipher, EverySealDrawsFreshSaltAndNonce) {
    const Bytes plain = to_bytes("same content");
    const Bytes a = seal("pw", plain);
    const Bytes b = seal("pw", plain);
    // Bytes 0 to 15 are the salt and 16 to 27 the nonce. Password and plaintext are equal in both
    // calls, so differences come from the random draws.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
    EXPECT_NE(Bytes(a.begin() + 16, a.begin() + 28), Bytes(b.begin() + 16, b.begin() + 28));
    EXPECT_NE(a, b);
}

TEST(Cipher, WrongPasswordOrAnyChangedByteFails) {
    const Bytes plain = to_bytes("BLOCKCHAIN_DATA_START\nsecret");
    const Bytes section = seal("\xc3\xa9t\xc3\xa9", plain);
    EXPECT_EQ(open("\xc3\xa9t\xc3\xa9", section), plain);
    EXPECT_EQ(test::error_kind_of([&] { open("ete", section); }), ErrorKind::wrong_password);
    EXPECT_EQ(test::error_kind_of([&] { open("", section); }), ErrorKind::wrong_password);

    SecretKey key;
    // Derived once for the loop. The plaintext has 28 bytes, so the section has 72; the 16 salt
    // positions each need a derivation of their own, and the other 56 reuse this key.
    derive_key("\xc3\xa9t\xc3\xa9", ByteView(section).first(SALT_SIZE), key);
    for (std::size_t i = 0; i < section.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes changed = section;
        changed[i] ^= 0x01;
        // A changed salt changes the key; the rest is checked with the key at hand.
        EXPECT_EQ(test::error_kind_of(
                      [&] { open("\xc3\xa9t\xc3\xa9", changed, i < SALT_SIZE ? nullptr : &key); }),
                  ErrorKind::wrong_password);
    }
}

TEST(Cipher, IncompleteNonceOrTagFails) {
    SecretKey key;
    Bytes data(4, 0);
    const Bytes nonce(NONCE_SIZE, 0);
    const Bytes tag(TAG_SIZE, 0);
    EXPECT_THROW(decrypt_in_place(key, ByteView(nonce).first(8), data, tag), Error);
    // GCM as such can work with shorter tags, but a cut tag is refused here and not compared on
    // the bytes it has.
    EXPECT_THROW(decrypt_in_place(key, nonce, data, ByteView(tag).first(4)), Error);
    EXPECT_THROW(decrypt_in_place(key, {}, data, {}), Error);
}

}  // namespace
}  // namespace quorb
