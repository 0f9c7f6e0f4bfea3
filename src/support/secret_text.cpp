/*
 * Keeps secret bytes from lingering in string buffers by wiping them before they are emptied or
 * replaced.
 */
#include "secret_text.hpp"

#include <openssl/crypto.h>

#include <algorithm>

namespace quorb {

void wipe_text(std::string& text) noexcept {
    text.resize(text.capacity());  // within the capacity: no new buffer
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void append_secret(std::string& text, std::string_view more) {
    if (text.size() + more.size() > text.capacity()) {
        std::string larger;
        // Doubling keeps repeated appends cheap: 90 bytes in a capacity of 100, plus 20, reserve
        // 200.
        larger.reserve(std::max(2 * text.capacity(), text.size() + more.size()));
        larger.append(text);
        wipe_text(text);
        text.swap(larger);
    }
    text.append(more);
}

}  // namespace quorb
