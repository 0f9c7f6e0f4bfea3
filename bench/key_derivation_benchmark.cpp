// The key derivation's own time: the floor of every seal and unseal of a small file.
// Prints the median of the derivation as the program runs it (its blocks side by side)
// and of OpenSSL's one-thread derivation of the same key, in milliseconds.
// Usage: key_derivation_benchmark [runs] (default 15).
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "sealing/crypto/cipher.hpp"

using namespace quorb;

namespace {

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const Bytes salt(SALT_SIZE, 0x5a);
    const std::string password = "bench-password";
    SecretKey key;
    const double program = median_ms(runs, [&] { derive_key(password, salt, key); });
    const double one_thread = median_ms(runs, [&] {
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), PBKDF2_ITERATIONS, EVP_sha1(),
                          static_cast<int>(key.bytes.size()), key.bytes.data());
    });
    std::printf("key derivation (blocks side by side)  %8.1f ms\n", program);
    std::printf("key derivation (OpenSSL, one thread)  %8.1f ms\n", one_thread);
    return 0;
}
