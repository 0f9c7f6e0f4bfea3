#include "support/container_lock.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/symlinks.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "../common/test_environment.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/platform/locks.hpp"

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
        quorb::test::set_environment("XDG_CACHE_HOME", (root_ / "cache").string());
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
    CREATE_SYMLINK_OR_SKIP(root_ / "box", root_ / "link");
    const fs::path direct = quorb::container_lock_file(root_ / "box" / "a.png");
    EXPECT_EQ(quorb::container_lock_file(root_ / "link" / "a.png"), direct);
    EXPECT_EQ(quorb::container_lock_file(root_ / "box" / ".." / "box" / "a.png"), direct);
    EXPECT_NE(quorb::container_lock_file(root_ / "box" / "b.png"), direct);
    EXPECT_EQ(direct.parent_path(), root_ / "runtime" / "QUORB_Encryptor" / "locks");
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

TEST_F(ContainerLockTest, AStopEndsTheWaitAsCancelledAndTheWaitIsToldOnce) {
    const ContainerLock first(root_ / "a.png");
    std::atomic<bool> stop = false;
    int told = 0;
    std::thread second([&] {
        quorb::LockWaiting waiting;
        waiting.stop = quorb::Cancellation(stop);
        waiting.waiting = [&] { ++told; };
        EXPECT_THROW(ContainerLock(root_ / "a.png", waiting), quorb::Cancelled);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // several polls
    stop = true;
    second.join();
    EXPECT_EQ(told, 1);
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

TEST_F(ContainerLockTest, UnusableRuntimeFolderFallsBackToTheCacheFolder) {
#ifdef _WIN32
    GTEST_SKIP()
        << "Windows keeps locks under %LOCALAPPDATA% alone: no second folder to fall back on";
#endif
    // A file where the lock folder should be: no lock file can be made there.
    quorb::write_file_atomic(root_ / "runtime" / "QUORB_Encryptor", quorb::as_bytes("x"));
    EXPECT_EQ(quorb::container_lock_file(root_ / "a.png").parent_path(),
              root_ / "cache" / "QUORB_Encryptor" / "locks");
    std::optional<ContainerLock> first(std::in_place, root_ / "a.png");
    std::atomic<bool> taken = false;
    std::thread second = take_on_thread(root_ / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));  // still locked, not run without a lock
    first.reset();
    second.join();
}

TEST_F(ContainerLockTest, RefusesWhenNoFolderIsPrivate) {
    for (const char* base : {"runtime", "cache"}) {
        fs::create_directories(root_ / base);
        quorb::write_file_atomic(root_ / base / "QUORB_Encryptor", quorb::as_bytes("x"));
    }
    try {
        const ContainerLock lock(root_ / "a.png");
        FAIL() << "locked without a private folder";
    } catch (const quorb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no folder for lock files"), std::string::npos)
            << e.what();
    }
}

// Another local user makes the lock folder first, so as to hold a victim's lock
// forever or to keep the victim from locking at all. The victim must neither wait on
// it nor run unlocked: it takes its lock in its own cache folder.
TEST_F(ContainerLockTest, LockFolderOfAnotherUserIsNotUsed) {
#ifdef _WIN32
    GTEST_SKIP() << "made with fork, chown and setuid, which Windows lacks";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    constexpr uid_t OTHER = 65534, VICTIM = 65533;
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "runtime", fs::perms::all);  // a shared folder, as /tmp is
    fs::create_directories(root_ / "victim_cache");
    ASSERT_EQ(chown((root_ / "victim_cache").c_str(), VICTIM, VICTIM), 0);
    const fs::path container = root_ / "a.png";

    for (const fs::perms folder_mode : {fs::perms::all, fs::perms(0755)}) {
        SCOPED_TRACE(static_cast<int>(folder_mode));
        fs::remove_all(root_ / "runtime" / "QUORB_Encryptor");
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        const pid_t other = fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            if (setgid(OTHER) != 0 || setuid(OTHER) != 0) _exit(3);
            umask(0);
            const fs::path locks = root_ / "runtime" / "QUORB_Encryptor" / "locks";
            fs::create_directories(locks);
            fs::permissions(locks.parent_path(), folder_mode);
            fs::permissions(locks, folder_mode);
            // Holds the lock file the victim would use, for as long as the test wants.
            quorb::LockFile held(locks / (quorb::container_lock_file(container).filename()));
            char c = held.is_open() && held.try_lock() == quorb::LockAttempt::taken;
            (void)!write(ready[1], &c, 1);
            (void)!read(done[0], &c, 1);
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 1) << "the other user could not take the lock";
        const pid_t victim = fork();
        ASSERT_GE(victim, 0);
        if (victim == 0) {
            if (setgid(VICTIM) != 0 || setuid(VICTIM) != 0) _exit(3);
            setenv("XDG_CACHE_HOME", (root_ / "victim_cache").c_str(), 1);
            alarm(10);  // a victim made to wait forever fails the test
            try {
                const ContainerLock lock(container);
                _exit(quorb::container_lock_file(container).parent_path() ==
                              root_ / "victim_cache" / "QUORB_Encryptor" / "locks"
                          ? 0
                          : 4);
            } catch (...) {
                _exit(5);
            }
        }
        int status = -1;
        waitpid(victim, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "victim status " << status;
        (void)!write(done[1], &c, 1);
        waitpid(other, &status, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    }
#endif
}

}  // namespace
