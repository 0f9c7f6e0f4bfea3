/*
 * Lets a writer continue a compressed stream from a point found while one was being read.
 * ReuseTrail feeds the bytes to a StoredPieceTrail and hands out its checkpoints as points.
 * StreamGoingOn takes up the digest, length and xz state of such a point, so the finished plan
 * describes the whole stream, including the part before it.
 */
#include "container/stream_reuse.hpp"

#include <utility>

#include "container/xz/stored_piece_trail.hpp"
#include "container/xz/xz_stream_writer.hpp"

namespace quorb {

// The public constant is spelled out on its own; the build stops if it and the xz stage's piece
// size part.
static_assert(kSharedPieceBytes == kXzPieceBytes);

ReusePoint::ReusePoint(const StreamCheckpoint& at)
    : at_(std::make_shared<const StreamCheckpoint>(at)) {}

std::uint64_t ReusePoint::payload_bytes() const {
    return at_->xz.input_bytes();
}

std::uint64_t ReusePoint::stream_bytes() const {
    return at_->xz.stream_bytes;
}

ReuseTrail::ReuseTrail(std::uint64_t random_from)
    : trail_(std::make_unique<StoredPieceTrail>(random_from)) {}

ReuseTrail::~ReuseTrail() = default;

void ReuseTrail::observe(ByteView bytes, Sha256& digest) {
    trail_->observe(bytes, digest);
}

void ReuseTrail::restart() {
    trail_->restart();
}

void ReuseTrail::on_point(std::function<void(std::uint64_t stream_bytes)> listener) {
    // An empty listener is passed on as empty: wrapped in the lambda it would look set, and
    // calling it would throw.
    if (!listener) {
        trail_->on_checkpoint({});
        return;
    }
    trail_->on_checkpoint(
        [listener = std::move(listener)](const XzCheckpoint& at) { listener(at.stream_bytes); });
}

std::deque<ReusePoint> ReuseTrail::points() const {
    std::deque<ReusePoint> points;
    for (const StreamCheckpoint& at : trail_->checkpoints()) points.emplace_back(at);
    return points;
}

bool stream_reusable(std::uint64_t payload_length) {
    return xz_writes_in_pieces(payload_length);
}

std::uint64_t stored_stream_length(std::uint64_t payload_length) {
    return xz_stored_stream_length(payload_length);
}

class StreamGoingOn::State {
  public:
    State(const ReusePoint& from, ContainerPlan plan)
        : plan_(std::move(plan)),
          digest_(from.checkpoint().digest),
          length_(from.checkpoint().xz.stream_bytes),
          xz_(
              [this](ByteView bytes) {
                  digest_.update(bytes);
                  length_ += bytes.size();
              },
              &plan_.kinds, false, from.checkpoint().xz) {}

    void write(ByteView payload, bool random) { xz_.write(payload, random); }

    ContainerPlan finish() {
        // Finishing can still emit bytes through the callback, so length and digest are read
        // afterwards. The plan is moved out, so call this once.
        xz_.finish();
        plan_.compressed_length = length_;
        plan_.compressed_sha256 = digest_.hex();
        return std::move(plan_);
    }

  private:
    ContainerPlan plan_;
    Sha256 digest_;
    std::uint64_t length_;
    // Declared last: it holds a pointer into plan_, and its callback updates digest_ and length_,
    // so they must outlive it.
    XzStreamWriter xz_;
};

StreamGoingOn::StreamGoingOn(const ReusePoint& from, ContainerPlan plan)
    : state_(std::make_unique<State>(from, std::move(plan))) {}

StreamGoingOn::~StreamGoingOn() = default;

void StreamGoingOn::write(ByteView payload, bool random) {
    state_->write(payload, random);
}

ContainerPlan StreamGoingOn::finish() {
    return state_->finish();
}

}  // namespace quorb
