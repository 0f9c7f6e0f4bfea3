#include "support/side_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/failure_of.hpp"
#include "support/platform/environment.hpp"

namespace {

using quorb::test::failure_of;

// A failed job leaves the worker failed: its state may be half changed, so every later
// call reports the first failure and runs nothing more.
TEST(SideWorker, AFailedJobFailsEveryLaterCall) {
    quorb::SideWorker worker;
    std::atomic<int> ran = 0;
    worker.start([&] {
        ++ran;
        throw std::runtime_error("first");
    });
    EXPECT_EQ(failure_of([&] { worker.wait(); }), "first");
    EXPECT_EQ(failure_of([&] { worker.wait(); }), "first");
    EXPECT_EQ(failure_of([&] { worker.start([&] { ++ran; }); }), "first");
    EXPECT_EQ(failure_of([&] { worker.alongside([&] { ++ran; }, [&] { ++ran; }); }), "first");
    EXPECT_EQ(ran, 1);
}

TEST(SideWorker, StartsItsThreadWithTheFirstJob) {
    const std::filesystem::path tasks = "/proc/self/task";
    // Under wine the path names a folder of the Windows side, not this process's threads.
    if (quorb::is_windows() || !std::filesystem::exists(tasks)) {
        GTEST_SKIP() << "needs the threads listed in /proc";
    }
    const auto threads = [&] {
        return std::distance(std::filesystem::directory_iterator(tasks),
                             std::filesystem::directory_iterator());
    };
    const auto before = threads();
    quorb::SideWorker worker;
    EXPECT_EQ(threads(), before);
    worker.alongside([] {}, [] {});
    EXPECT_EQ(threads(), before + 1);
}

}  // namespace
