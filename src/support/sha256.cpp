/*
 * Hashes bytes with OpenSSL's EVP digest and writes the result as hex. A Sha256 owns one EVP
 * context that is initialised from construction on, so update() may follow at once; hex()
 * finalises it and initialises it again for the next message. Copying duplicates the running state
 * into a separate context, while moving hands the context over and leaves the source without one.
 */
#include "sha256.hpp"

#include <openssl/evp.h>

#include "error.hpp"
#include "race_annotations.hpp"

namespace quorb {

std::string to_hex(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(data.size() * 2, '0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // High nibble first: the byte 0x3a puts '3' at 2 * i and 'a' at 2 * i + 1.
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0f];
    }
    return hex;
}

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const {
    EVP_MD_CTX_free(ctx);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
        throw Error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView data) {
    // EVP_DigestUpdate takes size_t, but feed in bounded pieces to stay friendly to caches.
    constexpr std::size_t piece = std::size_t{1} << 30;
    announce_read(data.data(), data.size());
    for (std::size_t off = 0; off < data.size(); off += piece) {
        EVP_DigestUpdate(ctx_.get(), data.data() + off, std::min(piece, data.size() - off));
    }
}

// The default constructor runs first because EVP_MD_CTX_copy_ex needs an existing context to copy
// into.
Sha256::Sha256(const Sha256& other) : Sha256() {
    if (EVP_MD_CTX_copy_ex(ctx_.get(), other.ctx_.get()) != 1) throw Error("SHA-256 failed");
}

Sha256& Sha256::operator=(const Sha256& other) {
    if (this != &other && EVP_MD_CTX_copy_ex(ctx_.get(), other.ctx_.get()) != 1) {
        throw Error("SHA-256 failed");
    }
    return *this;
}

Sha256 Sha256::copy() const {
    return Sha256(*this);
}

std::string Sha256::hex() {
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &len);
    EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
    return to_hex(ByteView(digest, len));
}

std::string sha256_hex(ByteView data) {
    Sha256 sha;
    sha.update(data);
    return sha.hex();
}

}  // namespace quorb
