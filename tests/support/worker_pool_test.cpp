/*
 * Checks that a WorkerPool hands out parts or ranges of items without loss or repetition, and how
 * it reports failures. The bodies run on several threads at once, so they count in atomics or
 * under a mutex, and the test thread reads the counts after run or run_ranges has returned. A
 * separate table covers how many workers are chosen from the core count and an override text.
 */
#include "support/worker_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/worker_count.hpp"

namespace {

// Every part runs exactly once per round, on the pool's threads, round after round.
TEST(WorkerPool, RunsEachPartOnceOnItsThreads) {
    for (const std::size_t threads : {1, 2, 4}) {
        quorb::WorkerPool pool(threads);
        for (const std::size_t parts : {0, 1, 3, 4, 9}) {
            for (int round = 0; round < 50; ++round) {
                std::vector<std::atomic<int>> runs(parts);
                std::mutex ids_mutex;
                std::vector<std::thread::id> ids;
                pool.run(parts, [&](std::size_t part) {
                    ++runs[part];
                    const std::lock_guard lock(ids_mutex);
                    ids.push_back(std::this_thread::get_id());
                });
                for (std::size_t part = 0; part < parts; ++part) {
                    ASSERT_EQ(runs[part].load(), 1) << threads << " threads, part " << part;
                }
                std::sort(ids.begin(), ids.end());
                // std::unique drops only neighbouring repeats, hence the sort. The count may be
                // below the thread count, as one thread can take several parts.
                const auto distinct = std::unique(ids.begin(), ids.end()) - ids.begin();
                EXPECT_LE(static_cast<std::size_t>(distinct), threads);
            }
        }
    }
}

// The ranges cover every item once, in no more parts than there are threads or items.
TEST(WorkerPool, RangesCoverEveryItemOnce) {
    for (const std::size_t threads : {1, 3}) {
        quorb::WorkerPool pool(threads);
        for (const std::size_t count : {0, 1, 2, 5, 4096}) {
            std::vector<std::atomic<int>> seen(count);
            std::atomic<std::size_t> parts = 0;
            pool.run_ranges(count, [&](std::size_t part, std::size_t first, std::size_t end) {
                // With no items the bound is 0, so any call at all fails here; with 2 items and 3
                // threads only parts 0 and 1 may appear.
                EXPECT_LT(part, std::min(threads, count));
                EXPECT_LT(first, end);
                for (std::size_t item = first; item < end; ++item) ++seen[item];
                ++parts;
            });
            EXPECT_LE(parts.load(), threads);
            for (std::size_t item = 0; item < count; ++item) {
                ASSERT_EQ(seen[item].load(), 1) << threads << " threads, " << count << " items";
            }
        }
    }
}

// Like a loop over the parts in order: the lowest part's failure, once all have ended.
TEST(WorkerPool, RethrowsTheLowestFailingPartAfterEveryPartEnded) {
    quorb::WorkerPool pool(3);
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> ended = 0;
        try {
            pool.run(6, [&](std::size_t part) {
                // Counted before the throw, so that the failing parts are among the six.
                ++ended;
                if (part == 2 || part == 4)
                    throw std::runtime_error("part " + std::to_string(part));
            });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            // Parts 2 and 4 may fail in either order in time, yet the choice must be the same in
            // each round.
            EXPECT_EQ(std::string(e.what()), "part 2");
        }
        EXPECT_EQ(ended.load(), 6);
    }
    // The pool goes on working after a failure.
    std::atomic<int> after = 0;
    pool.run(5, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 5);
}

TEST(WorkerCount, FollowsTheCoresUpToTheCapUnlessOverridden) {
    struct Case {
        std::size_t cores;
        std::optional<std::string> override_text;
        std::size_t expected;
    };
    // Zero cores, which std::thread::hardware_concurrency returns when it cannot tell, still gives
    // one worker. An override may exceed the cores, as 16 does on 2, but 0, 65, a sign, trailing
    // letters or an empty text are ignored and the cores decide.
    const Case cases[] = {
        {1, std::nullopt, 1}, {2, std::nullopt, 2}, {64, std::nullopt, quorb::kMaxWorkers},
        {0, std::nullopt, 1}, {2, "1", 1},          {2, "16", 16},
        {2, "0", 2},          {2, "65", 2},         {2, "3x", 2},
        {2, "-1", 2},         {2, "", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quorb::workers_for(c.cores, c.override_text), c.expected)
            << c.cores << " cores, override " << c.override_text.value_or("(none)");
    }
}

}  // namespace
