#pragma once
// What a container read leaves for the next container written from the same payload
// start (an unseal writes its container again with the same crypto section): the points
// up to which the compressed stream read is the one the writer would give, so that the
// new container can take its stream's digest and its image's start from the old one.
// How those points are found and used stays inside the container.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "container/container_plan.hpp"
#include "container/reuse_point.hpp"
#include "support/bytes.hpp"
#include "support/sha256.hpp"

namespace quorb {

class StoredPieceTrail;

// Follows the compressed stream as a container is read (PayloadSink::compressed_trail())
// and keeps the latest points of it a new container can go on from.
class ReuseTrail {
  public:
    // Payload bytes from `random_from` on are taken to be random (a ciphertext), which the
    // writer stores unmeasured: points beyond where they end are not the writer's, and the
    // caller, who learns where that is, must look no further.
    explicit ReuseTrail(std::uint64_t random_from = UINT64_MAX);
    ~ReuseTrail();
    ReuseTrail(const ReuseTrail&) = delete;
    ReuseTrail& operator=(const ReuseTrail&) = delete;

    // The reader's side: the next bytes of the stream, in order; `digest`, which has taken
    // the stream before them, takes them too.
    void observe(ByteView bytes, Sha256& digest);
    void restart();
    // Called, from the thread that observes, with the stream's length up to every point as
    // it is found; kept over restart().
    void on_point(std::function<void(std::uint64_t stream_bytes)> listener);
    // The latest points found (at most a few), oldest first.
    std::deque<ReusePoint> points() const;

  private:
    std::unique_ptr<StoredPieceTrail> trail_;
};

// Whether a payload of `payload_length` bytes has a stream a new container can go on
// with from a point (all but the shortest have).
bool stream_reusable(std::uint64_t payload_length);

// The compressed stream's length for a payload of `payload_length` bytes that is stored
// piece by piece, as a ciphertext is.
std::uint64_t stored_stream_length(std::uint64_t payload_length);

// The compressed stream of a payload whose start is the stream read up to `from`: only
// the payload after it is written (from from.payload_bytes() on), compressed and
// digested, and the result completes `plan` (its payload's length and digest known).
class StreamGoingOn {
  public:
    StreamGoingOn(const ReusePoint& from, ContainerPlan plan);
    ~StreamGoingOn();
    StreamGoingOn(const StreamGoingOn&) = delete;
    StreamGoingOn& operator=(const StreamGoingOn&) = delete;

    // `random` marks bytes of a ciphertext, as for ContainerDigests::write().
    void write(ByteView payload, bool random = false);
    // The plan with the compressed stream's length, digest and piece kinds.
    ContainerPlan finish();

  private:
    class State;
    std::unique_ptr<State> state_;
};

}  // namespace quorb
