#pragma once
// Detached file signatures (RSA-PSS with SHA-256) with a key pair kept in the
// settings folder. The private key is stored encrypted with the signing password.
#include <filesystem>
#include <ostream>
#include <string>

namespace quorb {

inline constexpr int RSA_SIGNING_KEY_BITS = 3072;
inline constexpr const char* RSA_PRIVATE_KEY_FILE = "rsa_private_key.pem";
inline constexpr const char* RSA_PUBLIC_KEY_FILE = "rsa_public_key.pem";

// Signs the file and writes "<file_path>.sig"; creates the key pair in `key_folder`
// on first use. Prints where the signature went. Throws quorb::Error.
void sign_file(const std::string& file_path, const std::string& password,
               const std::filesystem::path& key_folder, std::ostream& out);

// Prints that the signature is valid; throws quorb::Error when it is not or cannot be checked.
void verify_file_signature(const std::string& file_path, const std::filesystem::path& key_folder,
                           std::ostream& out);

}  // namespace quorb
