// Container locks between processes and between users, made with fork and setuid.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "container_lock_fixture.hpp"
#include "support/error.hpp"
#include "support/platform/locks.hpp"

namespace fs = std::filesystem;
using quorb::ContainerLock;
using quorb::test::ContainerLockTest;
using quorb::test::stays_false;

namespace {

TEST_F(ContainerLockTest, LockOfAnotherProcessIsAwaited) {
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
}

// Another local user makes the lock folder first, so as to hold a victim's lock
// forever or to keep the victim from locking at all. The victim must neither wait on
// it nor run unlocked: it takes its lock in its own cache folder.
TEST_F(ContainerLockTest, LockFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    constexpr uid_t OTHER = 65534, VICTIM = 65533;
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "runtime", fs::perms::all);  // a shared folder, as /tmp is
    fs::create_directories(root_ / "victim_cache");
    ASSERT_EQ(chown((root_ / "victim_cache").c_str(), VICTIM, VICTIM), 0);
    // In a folder that the victim cannot write: its lock is taken in a folder of its own.
    fs::create_directories(root_ / "box");
    fs::permissions(root_ / "box", fs::perms(0755));
    const fs::path container = root_ / "box" / "a.png";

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
            quorb::LockFile held(locks / (quorb::fallback_lock_file(container).filename()));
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
                _exit(quorb::fallback_lock_file(container).parent_path() ==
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
}

}  // namespace
