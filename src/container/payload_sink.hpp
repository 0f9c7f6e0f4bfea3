#pragma once
// Where a streamed container read delivers its payload, front to back.
#include <string>

#include "support/bytes.hpp"

namespace quorb {
class ReuseTrail;
}

namespace quorb {

class PayloadSink {
  public:
    virtual ~PayloadSink() = default;
    virtual void write(ByteView bytes) = 0;  // next payload bytes, in order
    // The reading starts over from the first byte (e.g. the damaged-file second reading).
    virtual void restart() = 0;
    // A sink that digests the whole payload anyway says so, and gives its SHA-256 (hex)
    // once the reading is over, so that a reader need not take it a second time.
    virtual bool digests_payload() const { return false; }
    virtual std::string payload_sha256() { return {}; }
    // A sink that wants to know how far the compressed stream read has the stored form
    // gives a trail to follow it (called once per reading); the reading feeds it from a
    // thread of its own, and is over with it when the reading returns.
    virtual ReuseTrail* compressed_trail() { return nullptr; }
};

}  // namespace quorb
