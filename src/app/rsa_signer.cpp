/*
 * Signs files and checks their signatures with OpenSSL, streaming the content through a digest
 * context in both directions. Signing and verifying each call use_pss after the init call and
 * before the first update, so the two sides agree on the padding, the salt length and the mask
 * hash. The private key goes from EVP_PKEY to PKCS#8, is encrypted under the password and is
 * stored as PEM; loading runs that chain backwards. The public key is stored in plain PEM and is
 * all that verifying needs. Failures leave as Error, and unique_ptr wrappers free the OpenSSL
 * objects on the way out.
 */
#include "app/rsa_signer.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/file_reader.hpp"
#include "support/paths.hpp"
#include "support/safe_text.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

// These deleters let unique_ptr release OpenSSL objects through the library's own free functions,
// so a throw from any later step leaks nothing they hold.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct PrivateKeyInfoFree {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct X509SigFree {
    void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PrivateKeyInfo = std::unique_ptr<PKCS8_PRIV_KEY_INFO, PrivateKeyInfoFree>;
using EncryptedKey = std::unique_ptr<X509_SIG, X509SigFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Takes the oldest entry of this thread's error queue, then empties the queue so that leftovers
// cannot be blamed for a later failure. A code of 0 means that the queue held nothing.
std::string openssl_reason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL error";
    char text[256];
    // The text is cut to the buffer's size and always ends with a null, so it converts to a string
    // whatever its full length.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Call this right after the failing call: the reason is read from the error queue here, and other
// OpenSSL calls in between could change it.
[[noreturn]] void fail(const std::string& what) {
    throw Error(what + ": " + openssl_reason());
}

// Feeds the file to `update` a buffer at a time, so that a file of any size is signed
// and checked in the same small memory.
template <typename Update>
void digest_file(const fs::path& path, Update update) {
    FileReader reader(path);
    // One buffer of 1 MiB (2^20 = 1,048,576 bytes) serves every read. The loop ends at the first
    // read that returns 0, so an empty file never reaches `update` and its digest is that of no
    // data.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    while (const std::size_t n = reader.read(buffer)) update(buffer.data(), n);
}

Bytes bio_contents(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied out before the caller
    // frees the BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return Bytes(data, data + size);
}

// The BIO reads `content` in place without copying it, so the caller must keep those bytes alive
// as long as the BIO. The loaders do so by declaring the bytes first.
Bio memory_bio(const Bytes& content) {
    Bio bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    if (!bio) fail("Cannot read a key");
    return bio;
}

void write_public_key(EVP_PKEY* key, const fs::path& path) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) fail("Cannot store the public key");
    write_file_atomic(path, bio_contents(bio.get()));
}

// The key file is what a thief would attack by guessing passwords: each guess costs
// 600,000 rounds of PBKDF2-HMAC-SHA256 (OpenSSL's PEM default is 2048).
constexpr int kPrivateKeyKdfIterations = 600000;

// OpenSSL takes the password length as an int; a larger size is refused here because the cast
// would change its value.
int password_length(const std::string& password) {
    if (password.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw Error("The signing password is too long");
    }
    return static_cast<int>(password.size());
}

// Works in three steps: the key becomes a PKCS#8 structure, that structure is encrypted under the
// password, and the result is encoded as PEM in memory. The file is written last, with owner-only
// access asked for, so a failure in an earlier step leaves the disk untouched.
void write_private_key(EVP_PKEY* key, const std::string& password, const fs::path& path) {
    const int length = password_length(password);
    PrivateKeyInfo info(EVP_PKEY2PKCS8(key));
    if (!info) fail("Cannot store the private key");
    // The null salt with length 0 and the null IV make OpenSSL draw both at random, so the same
    // key and password give a different file each time.
    X509_ALGOR* scheme = PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), kPrivateKeyKdfIterations, nullptr, 0,
                                           nullptr, NID_hmacWithSHA256);
    if (!scheme) fail("Cannot store the private key");
    // The password goes in with its length, so any length works, unlike OpenSSL's
    // password callbacks, which stop at 1024 bytes.
    EncryptedKey sealed(PKCS8_set0_pbe(password.data(), length, info.get(), scheme));
    // On success the sealed key owns the scheme, and freeing it here as well would be a double
    // free. On failure it still belongs to this function, and no wrapper holds it.
    if (!sealed) {
        X509_ALGOR_free(scheme);
        fail("Cannot store the private key");
    }
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8(bio.get(), sealed.get()) != 1) {
        fail("Cannot store the private key");
    }
    write_file_atomic(path, bio_contents(bio.get()), {}, NewFileAccess::owner_only);
}

// Reads keys of any PKCS#8 encryption, those written with OpenSSL's defaults included.
Pkey load_private_key(const fs::path& path, const std::string& password) {
    const Bytes pem = read_file(path);
    Bio bio = memory_bio(pem);
    // This reads only the encrypted envelope, which needs no password; hence the null callback.
    EncryptedKey sealed(PEM_read_bio_PKCS8(bio.get(), nullptr, nullptr, nullptr));
    // Each step passes a null on to the next, so unreadable PEM, a failed decryption and unusable
    // key data all end as a null `key` with one message.
    PrivateKeyInfo info(
        sealed ? PKCS8_decrypt(sealed.get(), password.data(), password_length(password)) : nullptr);
    Pkey key(info ? EVP_PKCS82PKEY(info.get()) : nullptr);
    if (!key) {
        // The message below does not use OpenSSL's reason, so the queue is emptied to keep it out
        // of a later error.
        ERR_clear_error();
        throw Error(file_failure_text("Cannot unlock the signing key", path_to_utf8(path),
                                      "wrong password or damaged key file"));
    }
    return key;
}

Pkey load_public_key(const fs::path& path) {
    const Bytes pem = read_file(path);
    Bio bio = memory_bio(pem);
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) fail("Cannot read the public key '" + path_to_utf8(path) + "'");
    return key;
}

// RSA-PSS with SHA-256, MGF1-SHA-256 and a salt as long as the digest.
void use_pss(EVP_PKEY_CTX* ctx) {
    // The padding must be set first, because OpenSSL accepts a PSS salt length only once PSS
    // padding is chosen. The salt is 32 bytes here, the size of a SHA-256 digest. Failures can be
    // negative as well as 0, hence the tests for <= 0.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) <= 0) {
        fail("Cannot set up RSA-PSS");
    }
}

// The suffix goes after the whole name: "report.pdf" gives "report.pdf.sig", so it does not
// collide with the signature of "report.txt".
fs::path signature_path(const std::string& file_path) {
    return path_from_utf8(file_path + ".sig");
}

}  // namespace

void sign_file(const std::string& file_path, const std::string& password,
               const fs::path& key_folder, std::ostream& out) {
    const fs::path private_path = key_folder / RSA_PRIVATE_KEY_FILE;
    const fs::path public_path = key_folder / RSA_PUBLIC_KEY_FILE;
    std::error_code ec;
    Pkey key;
    if (!fs::exists(private_path, ec)) {
        // Tested before the slow key generation and before anything is written. It applies to a
        // new key only; for an existing one the password is simply tried.
        if (password.empty()) {
            throw Error("A password is needed to protect the new signing key; none was given");
        }
        key.reset(EVP_RSA_gen(RSA_SIGNING_KEY_BITS));
        if (!key) fail("Cannot create the signing key");
        // The private key is written first: if storing the public key then fails, the next run
        // finds the private key and rebuilds the public file from it. The other order could leave
        // a public key whose private half is lost.
        write_private_key(key.get(), password, private_path);
        write_public_key(key.get(), public_path);
        out << "Created a new RSA-" << RSA_SIGNING_KEY_BITS << " signing key pair in "
            << printable_text(path_to_utf8(key_folder)) << "\n";
    } else {
        key = load_private_key(private_path, password);
        // The private key contains the public one, so a missing public file can be restored. One
        // that is present is left as it is.
        if (!fs::exists(public_path, ec)) write_public_key(key.get(), public_path);
    }

    MdCtx md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    // `md` keeps ownership of the context that `pctx` is set to, so `pctx` must not be freed and
    // is valid only as long as `md`.
    if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) {
        fail("Cannot sign");
    }
    use_pss(pctx);
    digest_file(path_from_utf8(file_path), [&](const std::uint8_t* data, std::size_t n) {
        if (EVP_DigestSignUpdate(md.get(), data, n) != 1) fail("Cannot sign");
    });
    std::size_t size = 0;
    // With a null buffer this call only reports the largest size, 3072 / 8 = 384 bytes for a key
    // made here. The second call signs and sets `size` to the bytes written, to which the buffer
    // is then cut.
    if (EVP_DigestSignFinal(md.get(), nullptr, &size) != 1) fail("Cannot sign");
    Bytes signature(size);
    if (EVP_DigestSignFinal(md.get(), signature.data(), &size) != 1) fail("Cannot sign");
    signature.resize(size);
    const fs::path sig_path = signature_path(file_path);
    write_file_atomic(sig_path, signature);
    out << "Signature written: " << printable_text(path_to_utf8(sig_path)) << "\n";
}

void verify_file_signature(const std::string& file_path, const fs::path& key_folder,
                           std::ostream& out) {
    const fs::path public_path = key_folder / RSA_PUBLIC_KEY_FILE;
    std::error_code ec;
    // The two missing files are looked for before any key is loaded, so each gets its own message
    // instead of a general read error.
    if (!fs::exists(public_path, ec)) {
        throw Error(file_failure_text("No public key at", path_to_utf8(public_path),
                                      "sign a file first to create the key pair"));
    }
    const fs::path sig_path = signature_path(file_path);
    if (!fs::exists(sig_path, ec)) {
        throw Error("No signature file '" + path_to_utf8(sig_path) + "'");
    }
    Pkey key = load_public_key(public_path);
    const Bytes signature = read_file(sig_path);

    MdCtx md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) {
        fail("Cannot verify");
    }
    use_pss(pctx);
    digest_file(path_from_utf8(file_path), [&](const std::uint8_t* data, std::size_t n) {
        if (EVP_DigestVerifyUpdate(md.get(), data, n) != 1) fail("Cannot verify");
    });
    // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so
    // only 1 may count as valid. Failed checks can leave entries in the error queue, which is why
    // it is emptied afterwards.
    const int verdict = EVP_DigestVerifyFinal(md.get(), signature.data(), signature.size());
    ERR_clear_error();
    if (verdict != 1) {
        throw Error("Signature is NOT valid: " + file_path + " (" + path_to_utf8(sig_path) + ")");
    }
    out << "Signature is valid: " << printable_text(file_path) << "\n";
}

}  // namespace quorb
