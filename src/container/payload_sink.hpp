#pragma once
// Where a streamed container read delivers its payload, front to back.
#include "support/bytes.hpp"

namespace quorb {

class PayloadSink {
  public:
    virtual ~PayloadSink() = default;
    virtual void write(ByteView bytes) = 0;  // next payload bytes, in order
    // The reading starts over from the first byte (e.g. the damaged-file second reading).
    virtual void restart() = 0;
};

// Keeps everything it is given in `bytes`.
class AppendingSink : public PayloadSink {
  public:
    explicit AppendingSink(Bytes& bytes) : bytes_(bytes) {}
    void write(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void restart() override { bytes_.clear(); }

  private:
    Bytes& bytes_;
};

}  // namespace quorb
