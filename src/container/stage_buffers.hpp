#pragma once
// What the writer's passes share of their stages: the ring sizes between two stages, the
// stage that digests what a ring hands it, and the failure of a payload that changed.
#include <cstddef>
#include <cstdint>

#include "support/buffer_ring.hpp"
#include "support/sha256.hpp"

namespace quorb {

// Buffers between two stages: enough for each to run ahead of the next by a few,
// so that short stalls of one do not stop the others.
inline constexpr std::size_t kStageSlots = 4;
inline constexpr std::size_t kPayloadBufferBytes = std::size_t{1} << 20;

inline constexpr const char* kChangedBetweenPasses =
    "Internal error: the data changed between the writer's two passes";

// A digest's stage: every buffer the ring hands `consumer` (with `labelled_only`, those
// with a label other than 0) goes into `hash`, and its length into `bytes`.
inline void digest_stage(BufferRing& ring, std::size_t consumer, Sha256& hash, bool labelled_only,
                         std::uint64_t* bytes = nullptr) {
    while (const auto buffer = ring.next(consumer)) {
        if (!labelled_only || ring.label(consumer) != 0) hash.update(*buffer);
        if (bytes) *bytes += buffer->size();
        ring.release(consumer);
    }
}

}  // namespace quorb
