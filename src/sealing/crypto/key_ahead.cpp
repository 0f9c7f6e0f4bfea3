#include "sealing/crypto/key_ahead.hpp"

#include <algorithm>

#include "support/error.hpp"
#include "support/secret_text.hpp"

namespace quorb {

KeyAhead::KeyAhead(std::string_view password, ByteView salt)
    : password_(password), salt_(salt.begin(), salt.end()) {
    // The thread uses the members in place: a moved short string would leave a copy.
    thread_ = std::thread([this] {
        const WipeOnExit wipe(password_);
        try {
            derive_key(password_, salt_, *key_);
            derived_ = true;
        } catch (const Error&) {
            // take() gives no key; the reading derives it and reports the failure itself.
        }
    });
}

KeyAhead::~KeyAhead() {
    if (thread_.joinable()) thread_.join();
    wipe_text(password_);
}

std::unique_ptr<SecretKey> KeyAhead::take(ByteView salt) {
    if (thread_.joinable()) thread_.join();
    if (!derived_ || !std::equal(salt.begin(), salt.end(), salt_.begin(), salt_.end())) {
        return nullptr;
    }
    derived_ = false;
    return std::move(key_);
}

}  // namespace quorb
