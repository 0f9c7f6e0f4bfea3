/*
 * Wraps OpenSSL for the sealed payload: it derives a key from a password and salt, fills buffers
 * with random bytes, and runs AES-256-GCM over data that arrives in pieces. A GcmStream fixes its
 * direction, key and nonce when built, takes the pieces through update() in order, and ends with
 * the finish call of its direction, which produces or checks the tag. OpenSSL counts lengths in
 * int, so long buffers are handled in slices. Failures surface as Error.
 */
#include "sealing/crypto/cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "sealing/crypto/pbkdf2_blocks.hpp"
#include "support/error.hpp"
#include "support/race_annotations.hpp"
#include "support/secret_text.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

// Large enough to keep the per-call cost negligible, small enough for EVP's int lengths.
constexpr std::size_t kMaxUpdate = std::size_t{1} << 30;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

CipherContext start_gcm(bool encrypting, const SecretKey& key, ByteView nonce) {
    // OpenSSL reads GCM's default 12 nonce bytes from the bare pointer, so a shorter view would be
    // read past its end.
    if (nonce.size() != NONCE_SIZE) {
        throw Error("AES-GCM needs a " + std::to_string(NONCE_SIZE) + "-byte nonce, got " +
                    std::to_string(nonce.size()) + " bytes");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw Error("cannot create an AES-GCM context");
    const int init = encrypting ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                                     key.bytes.data(), nonce.data())
                                : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                                     key.bytes.data(), nonce.data());
    if (init != 1) throw Error("cannot start AES-256-GCM");
    return ctx;
}

}  // namespace

// The direction is kept beside the cipher because update() must pick the matching EVP call for
// each piece.
struct GcmStream::Context {
    CipherContext cipher;
    bool encrypting;
};

GcmStream::GcmStream(Direction direction, const SecretKey& key, ByteView nonce)
    : ctx_(std::make_unique<Context>(Context{start_gcm(direction == Direction::encrypt, key, nonce),
                                             direction == Direction::encrypt})) {}

GcmStream::~GcmStream() = default;

// Input and output start at the same address, an exact overlap that EVP allows, so each byte is
// replaced where it lies.
void GcmStream::update(std::span<std::uint8_t> data) {
    update(data, data.data());
}

// When decrypting, `out` receives plaintext before the tag has been checked; it counts as genuine
// only once finish_decrypt() has returned.
void GcmStream::update(ByteView in, std::uint8_t* out) {
    EVP_CIPHER_CTX* ctx = ctx_->cipher.get();
    announce_read(in.data(), in.size());
    announce_write(out, in.size());
    // With 2.5 GiB of input the slices are 1 GiB, 1 GiB and 0.5 GiB; empty input makes no EVP
    // call.
    for (std::size_t done = 0; done < in.size();) {
        const int length = static_cast<int>(std::min(kMaxUpdate, in.size() - done));
        const std::uint8_t* from = in.data() + done;
        std::uint8_t* to = out + done;
        int written = 0;
        const int ok = ctx_->encrypting ? EVP_EncryptUpdate(ctx, to, &written, from, length)
                                        : EVP_DecryptUpdate(ctx, to, &written, from, length);
        // GCM is a stream mode: every input byte comes out at once.
        if (ok != 1 || written != length) throw Error("AES-256-GCM failed");
        done += static_cast<std::size_t>(length);
    }
}

void GcmStream::finish_encrypt(std::span<std::uint8_t, TAG_SIZE> tag) {
    int written = 0;
    // GCM has nothing left to flush, so the buffer only gives the final call a place to point at,
    // and a nonzero count is treated as a failure.
    std::uint8_t tail[16];
    if (EVP_EncryptFinal_ex(ctx_->cipher.get(), tail, &written) != 1 || written != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx_->cipher.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE),
                            tag.data()) != 1) {
        throw Error("AES-256-GCM failed");
    }
}

// The expected tag has to be set before the final call, because that call does the comparison. A
// tag of the wrong length gets the same error kind as one that does not match.
void GcmStream::finish_decrypt(ByteView tag) {
    if (tag.size() != TAG_SIZE) {
        throw Error("decryption failed: the encrypted data is incomplete",
                    ErrorKind::wrong_password);
    }
    // A mutable copy, as the control call takes a non-const pointer.
    std::uint8_t expected[TAG_SIZE];
    std::copy(tag.begin(), tag.end(), expected);
    int written = 0;
    std::uint8_t tail[16];
    if (EVP_CIPHER_CTX_ctrl(ctx_->cipher.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE),
                            expected) != 1 ||
        EVP_DecryptFinal_ex(ctx_->cipher.get(), tail, &written) != 1) {
        throw Error("decryption failed: wrong password or damaged data", ErrorKind::wrong_password);
    }
}

// A plain memset could be dropped by the compiler because the bytes are not read again.
SecretKey::~SecretKey() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

void fill_random(std::span<std::uint8_t> out) {
    for (std::size_t done = 0; done < out.size();) {
        const int length = static_cast<int>(std::min(kMaxUpdate, out.size() - done));
        if (RAND_bytes(out.data() + done, length) != 1) {
            throw Error("the secure random source is not available");
        }
        done += static_cast<std::size_t>(length);
    }
}

// Converting first makes each character one byte: "é", the bytes C3 A9 in UTF-8, enters the
// derivation as E9.
void derive_key(std::string_view password, ByteView salt, SecretKey& key) {
    auto latin1 = to_latin1(password);
    if (!latin1) {
        throw Error("the password holds a character that ISO-8859-1 cannot encode");
    }
    const WipeOnExit wipe(*latin1);  // wiped in place: a moved short string leaves a copy
    const std::string& text = *latin1;
    if (text.size() > INT_MAX || salt.size() > INT_MAX)
        throw Error("key derivation input too long");
    // The key's two PBKDF2 blocks on two threads: every operation's fixed cost halves.
    pbkdf2_hmac_sha1_side_by_side(text, salt, PBKDF2_ITERATIONS, key.bytes);
}

}  // namespace quorb
