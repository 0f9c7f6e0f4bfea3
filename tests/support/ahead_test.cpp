#include "support/ahead.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/error.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Ahead, HandsBackTheValueOrRethrowsTheFailure) {
    quorb::Ahead<std::unique_ptr<std::string>> value(
        [] { return std::make_unique<std::string>("key"); });
    const std::unique_ptr<std::string> got = value.get();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, "key");

    // The failure reaches the caller with its own type and text, not wrapped.
    quorb::Ahead<int> failing(
        []() -> int { throw quorb::Error("read failed", quorb::ErrorKind::file_access); });
    try {
        (void)failing.get();
        ADD_FAILURE() << "no failure";
    } catch (const quorb::Error& e) {
        EXPECT_STREQ(e.what(), "read failed");
        EXPECT_EQ(e.kind(), quorb::ErrorKind::file_access);
    }
    quorb::Ahead<void> failing_void([] { throw std::runtime_error("flush failed"); });
    EXPECT_THROW(failing_void.get(), std::runtime_error);
}

TEST(Ahead, ReportsWhenTheJobHasEnded) {
    std::promise<void> release;
    quorb::Ahead<int> job([go = release.get_future()]() mutable {
        go.wait();
        return 3;
    });
    EXPECT_FALSE(job.ended());
    EXPECT_FALSE(job.wait_for(5ms));
    release.set_value();
    EXPECT_TRUE(job.wait_for(60s));
    EXPECT_TRUE(job.ended());
    EXPECT_EQ(job.get(), 3);
}

// Going out of scope asks a job that looks at its stop token to stop, and waits for it;
// a job without one runs to its end first.
TEST(Ahead, TheOwnerGoingStopsAndJoinsTheJob) {
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    {
        const quorb::Ahead<void> job([&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            ended = true;
        });
        while (!started) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ended);

    std::atomic<bool> ran = false;
    {
        const quorb::Ahead<void> job([&] {
            std::this_thread::sleep_for(20ms);
            ran = true;
        });
    }
    EXPECT_TRUE(ran);
}

}  // namespace
