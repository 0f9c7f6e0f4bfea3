#include "support/buffer_ring.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/failure_of.hpp"
#include "support/stage_threads.hpp"

namespace {

using quorb::test::failure_of;

// Every consumer sees every buffer, in order, while the producer never gets more than
// the ring's size ahead of the slowest one.
TEST(BufferRing, EveryConsumerSeesEveryBufferInOrderWithinTheBound) {
    constexpr std::size_t kSlots = 3;
    constexpr std::uint8_t kBuffers = 200;
    quorb::BufferRing ring(kSlots, 4, 2);
    std::atomic<int> released[2] = {0, 0};
    std::atomic<bool> overran = false;
    std::vector<std::uint8_t> seen[2];
    quorb::StageThreads stages([&](std::exception_ptr failure) { ring.fail(failure); });
    for (std::size_t k = 0; k < 2; ++k) {
        stages.start([&, k] {
            while (auto buffer = ring.next(k)) {
                seen[k].push_back((*buffer)[0]);
                EXPECT_EQ(buffer->size(), std::size_t{(*buffer)[0] % 4u + 1});
                ++released[k];
                ring.release(k);
            }
        });
    }
    for (std::uint8_t i = 0; i < kBuffers; ++i) {
        auto slot = ring.acquire();
        if (i - std::min(released[0].load(), released[1].load()) >= int{kSlots}) overran = true;
        slot[0] = i;
        ring.publish(i % 4u + 1);
    }
    ring.close();
    stages.join();
    EXPECT_FALSE(overran);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), kBuffers);
        for (std::uint8_t i = 0; i < kBuffers; ++i) EXPECT_EQ(s[i], i);
    }
}

// A stage that fails stops the producer and the other stages, however they wait, and
// the owner learns the first failure.
TEST(BufferRing, AFailingStageStopsEveryOther) {
    quorb::BufferRing ring(2, 1, 2);
    quorb::StageThreads stages([&](std::exception_ptr failure) { ring.fail(failure); });
    stages.start([&] {
        ring.next(0);
        throw std::runtime_error("stage failed");
    });
    stages.start([&] {
        while (ring.next(1)) ring.release(1);  // waits, then is stopped by the failure
    });
    const std::string producer = failure_of([&] {
        for (;;) {  // blocks once consumer 0 holds its first buffer and the ring is full
            ring.acquire();
            ring.publish(1);
        }
    });
    EXPECT_EQ(producer, "stage failed");
    EXPECT_EQ(failure_of([&] { stages.join(); }), "stage failed");
}

// An owner that leaves without joining (its own stage failed) still stops and joins them.
TEST(BufferRing, LeavingTheOwnerStopsWaitingStages) {
    quorb::BufferRing ring(2, 1, 1);
    std::atomic<bool> stopped = false;
    {
        quorb::StageThreads stages([&](std::exception_ptr failure) { ring.fail(failure); });
        stages.start([&] {
            try {
                ring.next(0);
            } catch (const std::exception&) {
                stopped = true;
            }
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
