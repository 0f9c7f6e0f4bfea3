#pragma once
// A key derived on a thread of its own from a salt read ahead of the reading that needs
// it: the key derivation (about 0.1 s) then runs beside the opening of the files and the
// start of the reading rather than holding the reading's stages up.
#include <memory>
#include <string>
#include <string_view>

#include "sealing/crypto/cipher.hpp"
#include "support/ahead.hpp"
#include "support/bytes.hpp"

namespace quorb {

class KeyAhead {
  public:
    // Throws std::system_error when no thread can be had.
    KeyAhead(std::string_view password, ByteView salt);
    ~KeyAhead();
    KeyAhead(const KeyAhead&) = delete;
    KeyAhead& operator=(const KeyAhead&) = delete;

    // Waits for the key; null when `salt` is not the one read ahead (damage the reading
    // repaired) or the derivation failed: the caller derives the key itself, and meets
    // the same failure there.
    std::unique_ptr<SecretKey> take(ByteView salt);

  private:
    // Read by the derivation's thread in place (a moved short string would leave a copy)
    // and wiped by it once the key is derived; the owner wipes it again at the end.
    std::string password_;
    const Bytes salt_;
    // Last: the derivation, joined by take() or the destructor; null when it failed.
    Ahead<std::unique_ptr<SecretKey>> key_;
};

}  // namespace quorb
