#pragma once
#include <memory>
#include <string>

#include "bytes.hpp"

namespace quorb {

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(ByteView data);

std::string to_hex(ByteView data);

// SHA-256 of bytes that arrive piece by piece.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(ByteView data);
    // The digest of everything given so far; the hash then starts over.
    std::string hex_digest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace quorb
