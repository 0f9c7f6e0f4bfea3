/*
 * Checks which lock file a container path leads to and that holders of one container exclude each
 * other, using threads of a single process. Most tests keep a first lock in an optional, start a
 * rival through the fixture, see that its flag stays false for a while, then reset the optional
 * and join. The expected place for the lock file moves from beside the container to the runtime
 * folder, then to the cache folder, and ends in an error when none can be used.
 */
#include "support/container_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/symlinks.hpp"
#include "container_lock_fixture.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/platform/environment.hpp"

namespace fs = std::filesystem;
using quorb::ContainerLock;
using quorb::test::ContainerLockTest;
using quorb::test::stays_false;

namespace {

TEST_F(ContainerLockTest, SecondHolderInThisProcessWaitsForTheFirst) {
    std::atomic<bool> taken = false;
    std::optional<ContainerLock> first(std::in_place, root_ / "a.png");
    std::thread second = take_on_thread(root_ / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));
    // The reset has to come before the join: the rival ends only once it has had the lock, so
    // joining first would hang.
    first.reset();
    second.join();
    EXPECT_TRUE(taken);
}

TEST_F(ContainerLockTest, OtherContainersDoNotWait) {
    std::atomic<bool> taken = false;
    const ContainerLock first(root_ / "a.png");
    std::thread second = take_on_thread(root_ / "b.png", taken);
    // The first lock is still held here, so if both names shared one lock this join would hang
    // instead of failing an expectation.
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
    // Beside the container, hidden, and there only while it is held.
    EXPECT_EQ(direct.parent_path(), fs::canonical(root_ / "box"));
    EXPECT_EQ(direct.filename(), ".a.png.quorb-lock");
    {
        const ContainerLock lock(root_ / "link" / "a.png");
        EXPECT_TRUE(fs::exists(direct));
    }
    EXPECT_FALSE(fs::exists(direct));
}

TEST_F(ContainerLockTest, ManyHoldersOneAfterAnotherLeaveNoLockFile) {
    fs::create_directories(root_ / "box");
    std::atomic<int> inside = 0, most = 0;
    std::vector<std::thread> holders;
    for (int i = 0; i < 8; ++i) {
        holders.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                const ContainerLock lock(root_ / "box" / "a.png");
                // A value above 1 means two holders overlapped. The yield that follows, with the
                // count still raised, gives a rival the chance to show it.
                most = std::max(most.load(), ++inside);
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(most, 1);
    // The container itself is never created, so anything found in the folder would be a leftover
    // lock file.
    EXPECT_TRUE(fs::is_empty(root_ / "box"));
}

TEST_F(ContainerLockTest, FolderWithoutRoomForALockFileFallsBackToTheUsersOwn) {
    // A name too long for anything to be added: the lock file is named by a digest.
    const std::string long_name(240, 'n');
    // The name has 244 characters; the leading dot and the 11 of ".quorb-lock" would make 256, one
    // over the usual limit of 255.
    EXPECT_EQ(quorb::container_lock_file(root_ / (long_name + ".png")).filename().string().size(),
              7u + 32u + 5u);
    // A folder that does not exist holds no lock file; this user's folder does.
    std::optional<ContainerLock> first(std::in_place, root_ / "missing" / "a.png");
    EXPECT_TRUE(fs::exists(quorb::fallback_lock_file(root_ / "missing" / "a.png")));
    std::atomic<bool> taken = false;
    std::thread second = take_on_thread(root_ / "missing" / "a.png", taken);
    EXPECT_TRUE(stays_false(taken));
    first.reset();
    second.join();
    EXPECT_FALSE(fs::exists(quorb::fallback_lock_file(root_ / "missing" / "a.png")));
}

TEST_F(ContainerLockTest, HolderMayTakeItAgainOnItsThread) {
    std::optional<ContainerLock> task(std::in_place, root_ / "a.png");
    { const ContainerLock operation(root_ / "a.png"); }
    // Still held after the inner one ended.
    std::atomic<bool> taken = false;
    // The probe needs its own thread, because this one already holds the lock and would be let in
    // again.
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
    // A plain int is enough for the count, since the join puts the thread's increments before this
    // read.
    EXPECT_EQ(told, 1);
}

TEST_F(ContainerLockTest, UnusableRuntimeFolderFallsBackToTheCacheFolder) {
    if (quorb::is_windows()) {
        GTEST_SKIP()
            << "Windows keeps locks under %LOCALAPPDATA% alone: no second folder to fall back on";
    }
    // A file where the lock folder should be: no lock file can be made there.
    quorb::write_file_atomic(root_ / "runtime" / "QUORB_Encryptor", quorb::as_bytes("x"));
    // The parent folder is missing on purpose, which forces the choice between the runtime and
    // cache folders.
    const fs::path container = root_ / "missing" / "a.png";  // no lock file beside it
    EXPECT_EQ(quorb::fallback_lock_file(container).parent_path(),
              root_ / "cache" / "QUORB_Encryptor" / "locks");
    std::optional<ContainerLock> first(std::in_place, container);
    std::atomic<bool> taken = false;
    std::thread second = take_on_thread(container, taken);
    EXPECT_TRUE(stays_false(taken));  // still locked, not run without a lock
    first.reset();
    second.join();
}

TEST_F(ContainerLockTest, RefusesWhenNoFolderIsPrivate) {
    for (const char* base : {"runtime", "cache"}) {
        // Setup creates only the runtime folder, so the cache folder has to be made before a file
        // can block the name inside it.
        fs::create_directories(root_ / base);
        quorb::write_file_atomic(root_ / base / "QUORB_Encryptor", quorb::as_bytes("x"));
    }
    try {
        const ContainerLock lock(root_ / "missing" / "a.png");
        FAIL() << "locked without a private folder";
    } catch (const quorb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no folder for lock files"), std::string::npos)
            << e.what();
    }
}

}  // namespace
