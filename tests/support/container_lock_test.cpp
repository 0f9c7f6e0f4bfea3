#include "support/container_lock.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "../common/test_environment.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;
using quorb::ContainerLock;

namespace {

class ContainerLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                (std::string("quorb_lock_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "runtime");
        quorb::test::set_environment(quorb::test::LOCK_BASE_VARIABLE, (root_ / "runtime").string());
    }

    // Takes the lock on another thread and lets it go at once; `taken` tells when.
    std::thread take_on_thread(const fs::path& container, std::atomic<bool>& taken) {
        return std::thread([container, &taken] {
            const ContainerLock lock(container);
            taken = true;
        });
    }

    fs::path root_;
};

bool stays_false(const std::atomic<bool>& flag) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return !flag;
}

TEST_F(ContainerLockTest, SecondHolderInThisProcessWaitsForTheFirst) {
    std::atomic<bool> taken = false;
    std::optional<ContainerLock> first(std::in_place, root_ / "a.png");
    std::thread second = take_on_thread(root_ / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));
    first.reset();
    second.join();
    EXPECT_TRUE(taken);
}

TEST_F(ContainerLockTest, OtherContainersDoNotWait) {
    std::atomic<bool> taken = false;
    const ContainerLock first(root_ / "a.png");
    std::thread second = take_on_thread(root_ / "b.png", taken);
    second.join();
    EXPECT_TRUE(taken);
}

TEST_F(ContainerLockTest, OneFileUnderTwoNamesHasOneLock) {
    fs::create_directories(root_ / "box");
    fs::create_directory_symlink(root_ / "box", root_ / "link");
    const auto direct = quorb::container_lock_file(root_ / "box" / "a.png");
    ASSERT_TRUE(direct);
    EXPECT_EQ(quorb::container_lock_file(root_ / "link" / "a.png"), direct);
    EXPECT_EQ(quorb::container_lock_file(root_ / "box" / ".." / "box" / "a.png"), direct);
    EXPECT_NE(quorb::container_lock_file(root_ / "box" / "b.png"), direct);
    EXPECT_EQ(direct->parent_path(), root_ / "runtime" / "QUORB_Encryptor" / "locks");
}

TEST_F(ContainerLockTest, HolderMayTakeItAgainOnItsThread) {
    std::optional<ContainerLock> task(std::in_place, root_ / "a.png");
    { const ContainerLock operation(root_ / "a.png"); }
    // Still held after the inner one ended.
    std::atomic<bool> taken = false;
    std::thread other = take_on_thread(root_ / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));
    task.reset();
    other.join();
}

TEST_F(ContainerLockTest, StopCheckEndsTheWait) {
    const ContainerLock first(root_ / "a.png");
    std::atomic<int> asked = 0;
    std::thread second([&] {
        const auto should_stop = [&] { return ++asked == 3; };
        EXPECT_THROW(ContainerLock(root_ / "a.png", should_stop), quorb::Error);
    });
    second.join();
    EXPECT_EQ(asked, 3);
}

TEST_F(ContainerLockTest, LockOfAnotherProcessIsAwaited) {
#ifdef _WIN32
    GTEST_SKIP() << "the second process is made with fork, which Windows lacks";
#else
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const ContainerLock lock(root_ / "a.png");
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);  // holds the lock until the parent says so
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    std::atomic<bool> taken = false;
    std::thread waiting = take_on_thread(root_ / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));
    (void)!write(done[1], &c, 1);
    waiting.join();
    EXPECT_TRUE(taken);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
#endif
}

TEST_F(ContainerLockTest, GoesOnWhereNoLockCanBeTaken) {
    // A file where the lock folder should be: no lock file can be made.
    quorb::write_file_atomic(root_ / "runtime" / "QUORB_Encryptor", quorb::as_bytes("x"));
    const ContainerLock first(root_ / "a.png");
    std::atomic<bool> taken = false;
    take_on_thread(root_ / "a.png", taken).join();
    EXPECT_TRUE(taken);
}

}  // namespace
