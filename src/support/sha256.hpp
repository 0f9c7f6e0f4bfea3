#pragma once
#include <string>

#include "bytes.hpp"

namespace quorb {

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(ByteView data);

std::string to_hex(ByteView data);

}  // namespace quorb
