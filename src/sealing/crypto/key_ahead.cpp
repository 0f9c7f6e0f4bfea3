/*
 * Starts a key derivation in the constructor and hands the result over in take(), which waits for
 * it and compares salts before giving the key out.
 */
#include "sealing/crypto/key_ahead.hpp"

#include <algorithm>

#include "support/error.hpp"
#include "support/secret_text.hpp"

namespace quorb {

KeyAhead::KeyAhead(std::string_view password, ByteView salt)
    : password_(password),
      salt_(salt.begin(), salt.end()),
      key_([this]() -> std::unique_ptr<SecretKey> {
          const WipeOnExit wipe(password_);
          auto key = std::make_unique<SecretKey>();
          try {
              derive_key(password_, salt_, *key);
          } catch (const Error&) {
              // take() gives no key; the reading derives it and reports the failure itself.
              return nullptr;
          }
          return key;
      }) {}

KeyAhead::~KeyAhead() {
    // The derivation reads and wipes password_ on its own thread, so it must have ended before
    // this thread writes there.
    key_.wait();
    wipe_text(password_);
}

std::unique_ptr<SecretKey> KeyAhead::take(ByteView salt) {
    std::unique_ptr<SecretKey> key = key_.get();
    if (!std::equal(salt.begin(), salt.end(), salt_.begin(), salt_.end())) return nullptr;
    return key;
}

}  // namespace quorb
