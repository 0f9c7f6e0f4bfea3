#pragma once
// A point of a container's compressed stream read that the next container written from
// the same payload start can go on from (see stream_reuse.hpp).
#include <cstdint>
#include <memory>

namespace quorb {

struct StreamCheckpoint;

// The stream read is found shared a stored piece at a time.
inline constexpr std::uint64_t kSharedPieceBytes = std::uint64_t{1} << 16;

// A point of a compressed stream read from which a writer of the same payload can go on
// without the bytes before. A plain value; copies share the point.
class ReusePoint {
  public:
    explicit ReusePoint(const StreamCheckpoint& at);

    // The payload bytes before the point: the next payload byte written is this one.
    std::uint64_t payload_bytes() const;
    // The compressed stream's bytes before the point.
    std::uint64_t stream_bytes() const;

    // For the container's writer.
    const StreamCheckpoint& checkpoint() const { return *at_; }

  private:
    std::shared_ptr<const StreamCheckpoint> at_;
};

}  // namespace quorb
