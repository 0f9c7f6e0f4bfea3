/*
 * Runs work on a TaskRunner's threads and checks how they end: by the runner's destruction, by one
 * stop source, by stop_and_join or by an exception. The long-running work counts steps until its
 * token asks it to stop and then sets a flag, which the tests read from outside. The atomics are
 * captured by reference, so the threads must be joined before these go out of scope.
 */
#include "support/task_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/progress.hpp"

namespace {

using namespace std::chrono_literals;

// Runs until its thread is asked to stop, the way an operation looks between buffers.
void run_until_stopped(const std::stop_token& stop, std::atomic<int>& steps,
                       std::atomic<bool>& ended) {
    const quorb::Cancellation cancellation(stop);
    while (!cancellation.requested()) {
        ++steps;
        std::this_thread::sleep_for(1ms);
    }
    ended = true;
}

// Without a first step seen, a stop could come before the loop has run at all.
void wait_for(const std::atomic<int>& steps) {
    while (steps.load() == 0) std::this_thread::sleep_for(1ms);
}

TEST(TaskRunner, TheOwnerGoingStopsAndJoinsEveryThread) {
    std::atomic<int> steps_a = 0, steps_b = 0;
    std::atomic<bool> ended_a = false, ended_b = false;
    {
        quorb::TaskRunner runner;
        runner.start([&](std::stop_token stop) { run_until_stopped(stop, steps_a, ended_a); });
        runner.start([&](std::stop_token stop) { run_until_stopped(stop, steps_b, ended_b); });
        wait_for(steps_a);
        wait_for(steps_b);
        EXPECT_EQ(runner.running(), 2U);
    }
    // Joined, not abandoned: both ended before the runner was gone.
    EXPECT_TRUE(ended_a);
    EXPECT_TRUE(ended_b);
}

TEST(TaskRunner, AStopSourceStopsItsOwnThreadAlone) {
    std::atomic<int> steps_a = 0, steps_b = 0;
    std::atomic<bool> ended_a = false, ended_b = false;
    quorb::TaskRunner runner;
    std::stop_source a =
        runner.start([&](std::stop_token stop) { run_until_stopped(stop, steps_a, ended_a); });
    runner.start([&](std::stop_token stop) { run_until_stopped(stop, steps_b, ended_b); });
    wait_for(steps_a);
    wait_for(steps_b);
    a.request_stop();
    while (!ended_a) std::this_thread::sleep_for(1ms);
    // Growth after this snapshot shows that the second thread is still working, not merely
    // unfinished.
    const int b_before = steps_b;
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ended_b);
    EXPECT_GT(steps_b.load(), b_before);
    EXPECT_EQ(runner.running(), 1U);
    runner.stop_and_join();
    EXPECT_TRUE(ended_b);
    EXPECT_EQ(runner.running(), 0U);
}

TEST(TaskRunner, WorkThatThrowsEndsItsThreadOnly) {
    quorb::TaskRunner runner;
    // An exception leaving a std::thread's function would end the whole process through
    // std::terminate.
    runner.start([](std::stop_token) { throw std::runtime_error("lost"); });
    std::atomic<bool> ran = false;
    runner.start([&](std::stop_token) { ran = true; });
    // Must come before ran goes out of scope, as ran is destroyed before the runner.
    runner.stop_and_join();
    EXPECT_TRUE(ran);
}

}  // namespace
