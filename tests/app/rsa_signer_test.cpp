#include "app/rsa_signer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

TEST(RsaSigner, SignVerifyTamperAndWrongPassword) {
    const fs::path dir = fs::temp_directory_path() / "quorb_rsa_signer";
    fs::remove_all(dir);
    fs::create_directories(dir / "keys");
    const fs::path keys = dir / "keys";
    const std::string file = (dir / "report.pdf").string();
    quorb::write_file_atomic(file, quorb::as_bytes("contract text"));

    std::ostringstream out;
    quorb::sign_file(file, "pw", keys, out);
    EXPECT_NE(out.str().find("Signature written: " + file + ".sig\n"), std::string::npos);
    EXPECT_EQ(fs::status(keys / quorb::RSA_PRIVATE_KEY_FILE).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string pem =
        std::string(quorb::as_text(quorb::read_file(keys / quorb::RSA_PRIVATE_KEY_FILE)));
    EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);

    out.str("");
    quorb::verify_file_signature(file, keys, out);
    EXPECT_EQ(out.str(), "Signature is valid: " + file + "\n");

    // The existing key is reused with its password and refused with another.
    out.str("");
    quorb::sign_file(file, "pw", keys, out);
    EXPECT_EQ(out.str(), "Signature written: " + file + ".sig\n");
    EXPECT_THROW(quorb::sign_file(file, "wrong", keys, out), quorb::Error);

    quorb::write_file_atomic(file, quorb::as_bytes("contract text!"));
    EXPECT_THROW(quorb::verify_file_signature(file, keys, out), quorb::Error);
    fs::remove(file + ".sig");
    EXPECT_THROW(quorb::verify_file_signature(file, keys, out), quorb::Error);
}

}  // namespace
