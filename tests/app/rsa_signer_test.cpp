/*
 * Signs files and verifies the signatures with a key pair kept in a folder, and looks inside the
 * stored private key to check how it is protected. Each test makes its own temporary folder with a
 * "keys" subfolder; the first signing there creates the key, and later ones must unlock it with
 * the same password. Verification takes no password, only the folder and the signature file next
 * to the signed one. key_stretching parses the key file with OpenSSL directly, so the check does
 * not depend on the code under test.
 */
#include "app/rsa_signer.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include "support/platform/environment.hpp"
#include "support/platform/files.hpp"

#include <sstream>

#include "common/temp_folder.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

// The PBKDF2 iterations and pseudo-random function that protect a PKCS#8 key file.
std::pair<long, int> key_stretching(const fs::path& pem_path) {
    const quorb::Bytes pem = quorb::read_file(pem_path);
    // The memory BIO reads from pem without copying it, so pem must stay alive until the BIO is
    // freed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_SIG* sealed = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // {0, 0} means no encrypted PKCS#8 key could be read; it meets none of the values the tests
    // expect.
    if (!sealed) return {0, 0};
    const X509_ALGOR* scheme = nullptr;
    // scheme points into sealed and is not freed on its own, so sealed must be released last.
    X509_SIG_get0(sealed, &scheme, nullptr);
    PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), scheme->parameter));
    // The parameters are nested: the outer PBE2 structure names a key function, whose own
    // parameter holds the PBKDF2 settings. Both unpack calls return new objects that this function
    // must free, and a failed outer step leaves kdf null.
    PBKDF2PARAM* kdf = pbe2 ? static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(
                                  ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter))
                            : nullptr;
    std::pair<long, int> result{0, 0};
    if (kdf) {
        result.first = ASN1_INTEGER_get(kdf->iter);
        // The PRF field is optional in PBKDF2 parameters; when it is absent the standard's
        // default, HMAC with SHA-1, applies.
        result.second = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
    }
    // These free functions accept null, so the paths where unpacking failed need no check.
    PBKDF2PARAM_free(kdf);
    PBE2PARAM_free(pbe2);
    X509_SIG_free(sealed);
    return result;
}

TEST(RsaSigner, SignVerifyTamperAndWrongPassword) {
    const quorb::test::TempDir dir;
    fs::create_directories(dir / "keys");
    const fs::path keys = dir / "keys";
    const std::string file = (dir / "report.pdf").string();
    quorb::write_file_atomic(file, quorb::as_bytes("contract text"));

    std::ostringstream out;
    quorb::sign_file(file, "pw", keys, out);
    EXPECT_NE(out.str().find("Signature written: " + file + ".sig\n"), std::string::npos);
    // Wine keeps no access lists on files: there the Windows form shows on Windows alone.
    if (!quorb::is_windows() || !quorb::running_under_wine()) {
        EXPECT_TRUE(quorb::only_owner_may_open(keys / quorb::RSA_PRIVATE_KEY_FILE));
    }
    const std::string pem =
        std::string(quorb::as_text(quorb::read_file(keys / quorb::RSA_PRIVATE_KEY_FILE)));
    // This PEM header marks a password-protected PKCS#8 key; a plain one would read "BEGIN PRIVATE
    // KEY".
    EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);

    out.str("");
    quorb::verify_file_signature(file, keys, out);
    EXPECT_EQ(out.str(), "Signature is valid: " + file + "\n");

    // The existing key is reused with its password and refused with another.
    out.str("");
    quorb::sign_file(file, "pw", keys, out);
    // The whole output is compared: a second signing prints the signature line and nothing about a
    // new key.
    EXPECT_EQ(out.str(), "Signature written: " + file + ".sig\n");
    EXPECT_THROW(quorb::sign_file(file, "wrong", keys, out), quorb::Error);

    // One added byte must break the old signature, which is still in place; removing that
    // signature afterwards must be an error too, not a silent pass.
    quorb::write_file_atomic(file, quorb::as_bytes("contract text!"));
    EXPECT_THROW(quorb::verify_file_signature(file, keys, out), quorb::Error);
    fs::remove(file + ".sig");
    EXPECT_THROW(quorb::verify_file_signature(file, keys, out), quorb::Error);
}

TEST(RsaSigner, NewKeysAreStretchedAndLongPasswordsWork) {
    const quorb::test::TempDir dir;
    fs::create_directories(dir / "keys");
    const std::string file = (dir / "doc.txt").string();
    quorb::write_file_atomic(file, quorb::as_bytes("text"));
    const std::string password(3000, 'p');  // beyond OpenSSL's 1024-byte password buffer
    std::ostringstream out;
    quorb::sign_file(file, password, dir / "keys", out);
    const auto [iterations, prf] = key_stretching(dir / "keys" / quorb::RSA_PRIVATE_KEY_FILE);
    EXPECT_GE(iterations, 600000);
    EXPECT_EQ(prf, NID_hmacWithSHA256);

    quorb::sign_file(file, password, dir / "keys", out);  // the key unlocks again
    quorb::verify_file_signature(file, dir / "keys", out);
    // This password has 2999 characters and equals the first one in its leading 1024 bytes. Were
    // passwords cut to OpenSSL's buffer, both would unlock the key and nothing would be thrown.
    EXPECT_THROW(quorb::sign_file(file, password.substr(1), dir / "keys", out), quorb::Error);
}

TEST(RsaSigner, KeysWrittenWithOpenSslDefaultsStillLoad) {
    const quorb::test::TempDir dir;
    fs::create_directories(dir / "keys");
    const std::string file = (dir / "doc.txt").string();
    quorb::write_file_atomic(file, quorb::as_bytes("text"));
    // The way keys were stored before: OpenSSL's PEM defaults (2048 iterations).
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ASSERT_NE(key, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    const std::string old_password = "old password";
    // The password is passed as bytes with a length, so OpenSSL needs no callback to ask for it.
    ASSERT_EQ(
        PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), old_password.data(),
                                      static_cast<int>(old_password.size()), nullptr, nullptr),
        1);
    char* pem = nullptr;
    // pem points into the BIO's own buffer, so the file must be written before BIO_free.
    const long size = BIO_get_mem_data(bio, &pem);
    quorb::write_file_atomic(dir / "keys" / quorb::RSA_PRIVATE_KEY_FILE,
                             quorb::ByteView(reinterpret_cast<const std::uint8_t*>(pem),
                                             static_cast<std::size_t>(size)));
    BIO_free(bio);
    EVP_PKEY_free(key);
    // Confirms that the prepared file really has the low count; otherwise the rest would test a
    // current key. This is the iteration count, not the RSA key size, which happens to be 2048 as
    // well.
    EXPECT_EQ(key_stretching(dir / "keys" / quorb::RSA_PRIVATE_KEY_FILE).first, 2048);

    std::ostringstream out;
    quorb::sign_file(file, old_password, dir / "keys", out);
    EXPECT_EQ(out.str(), "Signature written: " + file + ".sig\n");
    // Only the private key file was put into the folder, yet verification must work once a file
    // has been signed.
    quorb::verify_file_signature(file, dir / "keys", out);
    EXPECT_THROW(quorb::sign_file(file, "wrong", dir / "keys", out), quorb::Error);
}

}  // namespace
