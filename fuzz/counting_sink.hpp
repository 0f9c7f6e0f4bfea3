#pragma once
// A payload sink that keeps nothing but the count, so that a fuzz run holds no payload.
#include <cstdint>

#include "container/payload_sink.hpp"

namespace quorb::fuzz {

class CountingSink : public PayloadSink {
  public:
    void write(ByteView bytes) override { bytes_ += bytes.size(); }
    void restart() override { bytes_ = 0; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    std::uint64_t bytes_ = 0;
};

}  // namespace quorb::fuzz
