#pragma once
// A key derived on a thread of its own from a salt read ahead of the reading that needs
// it: the key derivation (about 0.1 s) then runs beside the opening of the files and the
// start of the reading rather than holding the reading's stages up.
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "sealing/crypto/cipher.hpp"
#include "support/bytes.hpp"

namespace quorb {

class KeyAhead {
  public:
    KeyAhead(std::string_view password, ByteView salt);
    ~KeyAhead();
    KeyAhead(const KeyAhead&) = delete;
    KeyAhead& operator=(const KeyAhead&) = delete;

    // Waits for the key; null when `salt` is not the one read ahead (damage the reading
    // repaired) or the derivation failed: the caller derives the key itself, and meets
    // the same failure there.
    std::unique_ptr<SecretKey> take(ByteView salt);

  private:
    std::string password_;  // wiped once the key is derived, or at the end
    Bytes salt_;
    std::unique_ptr<SecretKey> key_ = std::make_unique<SecretKey>();
    bool derived_ = false;
    std::thread thread_;  // joined by take() or the destructor
};

}  // namespace quorb
