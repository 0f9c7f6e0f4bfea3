/*
 * Derives PBKDF2-HMAC-SHA1 output in blocks of 20 bytes through OpenSSL's EVP_MAC interface. The
 * side-by-side function rounds the requested length up to whole blocks, runs block 1 on another
 * thread while the caller's thread works through the rest, and copies out the wanted length after
 * joining. The blocks share only the read-only inputs and write to separate parts of one buffer,
 * so they need no lock. Working bytes are wiped on success and on failure alike.
 */
#include "sealing/crypto/pbkdf2_blocks.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>

#include "support/ahead.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// One deleter serves both handle types; overload resolution picks the matching free function.
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

[[noreturn]] void fail() {
    throw Error("key derivation (PBKDF2-HMAC-SHA1) failed");
}

// Wipes a block's working bytes however the derivation ends.
struct Cleansed {
    std::array<std::uint8_t, kPbkdf2Sha1BlockBytes> bytes{};
    ~Cleansed() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

void pbkdf2_hmac_sha1_block(std::string_view password, ByteView salt, int iterations,
                            std::uint32_t index,
                            std::span<std::uint8_t, kPbkdf2Sha1BlockBytes> out) {
    if (iterations < 1) fail();
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) fail();
    const std::unique_ptr<EVP_MAC_CTX, MacFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) fail();
    // A mutable array, because the OSSL_PARAM constructor takes a non-const char pointer; it must
    // outlive the init call that reads `params`.
    char digest_name[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    // The key is set once; each later init only restarts the HMAC from its keyed state.
    const auto* key = reinterpret_cast<const unsigned char*>(password.data());
    if (EVP_MAC_init(ctx.get(), key, password.size(), params) != 1) fail();
    // PBKDF2 appends the block index to the salt as four big-endian bytes, so index 2 becomes 00
    // 00 00 02.
    const std::array<std::uint8_t, 4> big_endian_index = {
        static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
        static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    Cleansed u;
    Cleansed t;
    std::size_t length = 0;
    if (EVP_MAC_update(ctx.get(), salt.data(), salt.size()) != 1 ||
        EVP_MAC_update(ctx.get(), big_endian_index.data(), big_endian_index.size()) != 1 ||
        EVP_MAC_final(ctx.get(), u.bytes.data(), &length, u.bytes.size()) != 1 ||
        length != u.bytes.size()) {
        fail();
    }
    // The first HMAC result starts the XOR sum and is also the first iteration, hence the loop
    // from 1: 100000 iterations make 99999 rounds here.
    t.bytes = u.bytes;
    for (int i = 1; i < iterations; ++i) {
        // A null key keeps the one set earlier, which saves hashing the password again in each
        // round.
        if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 ||
            EVP_MAC_update(ctx.get(), u.bytes.data(), u.bytes.size()) != 1 ||
            EVP_MAC_final(ctx.get(), u.bytes.data(), &length, u.bytes.size()) != 1) {
            fail();
        }
        for (std::size_t k = 0; k < t.bytes.size(); ++k) t.bytes[k] ^= u.bytes[k];
    }
    std::copy(t.bytes.begin(), t.bytes.end(), out.begin());
}

void pbkdf2_hmac_sha1_side_by_side(std::string_view password, ByteView salt, int iterations,
                                   std::span<std::uint8_t> out) {
    // Rounds up: 32 bytes give (32 + 19) / 20 = 2 blocks, so the buffer holds 40 bytes. An empty
    // `out` gives 0 and returns without deriving anything.
    const std::size_t blocks = (out.size() + kPbkdf2Sha1BlockBytes - 1) / kPbkdf2Sha1BlockBytes;
    if (blocks == 0) return;
    // One buffer for all blocks: the last one may be longer than `out` needs.
    struct Blocks {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size;
        ~Blocks() { OPENSSL_cleanse(bytes.get(), size); }
    } all{std::make_unique<std::uint8_t[]>(blocks * kPbkdf2Sha1BlockBytes),
          blocks * kPbkdf2Sha1BlockBytes};
    const auto block = [&](std::size_t i) {
        return std::span<std::uint8_t, kPbkdf2Sha1BlockBytes>(
            all.bytes.get() + i * kPbkdf2Sha1BlockBytes, kPbkdf2Sha1BlockBytes);
    };
    const auto derive_first = [&] {
        pbkdf2_hmac_sha1_block(password, salt, iterations, 1, block(0));
    };
    {
        // Declared in a scope inside that of `all`, so the thread is joined before the buffer it
        // writes to is wiped and freed.
        std::optional<Ahead<void>> first;
        try {
            first.emplace(derive_first);
        } catch (const std::system_error&) {
            // No thread to be had: one after the other, the first block's failure last.
        }
        // Held back so that a failure in a later block is thrown first, the same order as when the
        // first block runs on its own thread.
        std::exception_ptr first_failure;
        if (!first) {
            try {
                derive_first();
            } catch (...) {
                first_failure = std::current_exception();
            }
        }
        for (std::size_t i = 1; i < blocks; ++i) {
            // PBKDF2 counts blocks from 1 while the buffer counts from 0, hence i + 1.
            pbkdf2_hmac_sha1_block(password, salt, iterations, static_cast<std::uint32_t>(i + 1),
                                   block(i));
        }
        if (first) first->get();  // rethrows the first block's failure
        if (first_failure) std::rethrow_exception(first_failure);
    }  // joined here, also when a later block failed
    // For a 32-byte key this takes 20 bytes of block 1 and 12 of block 2; the other 8 are wiped
    // with the buffer.
    std::copy_n(all.bytes.get(), out.size(), out.begin());
}

}  // namespace quorb
