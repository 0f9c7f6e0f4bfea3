#pragma once
// A payload sink that keeps everything it is given, for whole-buffer readings.
#include "container/payload_sink.hpp"
#include "support/bytes.hpp"

namespace quorb {

class AppendingSink : public PayloadSink {
  public:
    explicit AppendingSink(Bytes& bytes) : bytes_(bytes) {}
    void write(ByteView bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
    void restart() override { bytes_.clear(); }

  private:
    Bytes& bytes_;
};

}  // namespace quorb
