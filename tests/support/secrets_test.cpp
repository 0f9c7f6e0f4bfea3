#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/platform/process.hpp"
#include "support/secret_text.hpp"

namespace {

TEST(Secrets, AppendingKeepsTheTextAcrossEveryGrowth) {
    std::string secret;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        quorb::append_secret(secret, std::string_view(&c, 1));
        expected += c;
    }
    quorb::append_secret(secret, expected);
    EXPECT_EQ(secret, expected + expected);
    quorb::wipe_text(secret);
    EXPECT_TRUE(secret.empty());
}

TEST(Secrets, NoCoreDumpsAfterStartUp) {
#ifdef _WIN32
    GTEST_SKIP() << "core dump limits are POSIX; Windows writes no dump unless one is set up";
#else
    // In a child process, as the limits cannot be raised again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        quorb::keep_secrets_out_of_core_dumps();
        rlimit core{};
        const bool no_core = getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 &&
                             core.rlim_max == 0 && prctl(PR_GET_DUMPABLE) == 0;
        _exit(no_core ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
