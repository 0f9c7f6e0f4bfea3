#pragma once
// A text's bytes as an owned buffer, for tests that write or compare literal contents.
#include <string_view>

#include "support/bytes.hpp"

namespace quorb {

inline Bytes to_bytes(std::string_view text) {
    const ByteView view = as_bytes(text);
    return Bytes(view.begin(), view.end());
}

}  // namespace quorb
