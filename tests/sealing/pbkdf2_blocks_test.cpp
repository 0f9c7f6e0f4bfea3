#include "sealing/crypto/pbkdf2_blocks.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "sealing/crypto/cipher.hpp"

namespace quorb {
namespace {

// The blocks derived side by side must give what OpenSSL's one-thread derivation gives,
// for keys of one, two (the cipher's) and three blocks, short and long passwords (an
// HMAC key longer than SHA-1's 64-byte block is hashed first) and the empty salt.
TEST(Pbkdf2Blocks, KeyEqualsTheOneThreadDerivation) {
    struct Case {
        std::string password;
        std::string salt;
        int iterations;
        std::size_t length;
    };
    const Case cases[] = {
        {"password", "salt", 1, 20},
        {"password", "salt", 2, 32},
        {"", "", 3, 32},
        {std::string(100, 'p'), "0123456789abcdef", 1000, 41},
        {"\xe9t\xe9", std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16),
         PBKDF2_ITERATIONS, KEY_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.substr(0, 10) + ", " + std::to_string(c.iterations));
        const ByteView salt(reinterpret_cast<const std::uint8_t*>(c.salt.data()), c.salt.size());
        Bytes one_thread(c.length);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                    salt.data(), static_cast<int>(salt.size()), c.iterations,
                                    EVP_sha1(), static_cast<int>(c.length), one_thread.data()),
                  1);
        Bytes side_by_side(c.length);
        pbkdf2_hmac_sha1_side_by_side(c.password, salt, c.iterations, side_by_side);
        EXPECT_EQ(side_by_side, one_thread);
    }
}

}  // namespace
}  // namespace quorb
