#pragma once
#include <memory>
#include <string>

#include "bytes.hpp"

struct evp_md_ctx_st;

namespace quorb {

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string sha256_hex(ByteView data);

std::string to_hex(ByteView data);

// SHA-256 of bytes that arrive a buffer at a time.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    // A copy has taken the same bytes so far and goes on on its own.
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void update(ByteView data);
    // The digest as 64 lower-case hex digits; the object then starts over.
    std::string hex();
    // A second hash that has taken the same bytes so far.
    Sha256 copy() const;

  private:
    struct Free {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace quorb
