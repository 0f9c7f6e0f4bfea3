#include "sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "error.hpp"

namespace quorb {

std::string to_hex(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(data.size() * 2, '0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0f];
    }
    return hex;
}

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};

    void init() {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
            throw Error("SHA-256 is not available");
        }
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->init();
}

Sha256::~Sha256() = default;

void Sha256::update(ByteView data) {
    // EVP_DigestUpdate takes size_t, but feed in bounded pieces to stay friendly to caches.
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t off = 0; off < data.size(); off += piece) {
        EVP_DigestUpdate(context_->ctx.get(), data.data() + off,
                         std::min(piece, data.size() - off));
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(context_->ctx.get(), digest, &len);
    context_->init();
    return to_hex(ByteView(digest, len));
}

std::string sha256_hex(ByteView data) {
    Sha256 hash;
    hash.update(data);
    return hash.hex_digest();
}

}  // namespace quorb
