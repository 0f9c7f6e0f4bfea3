// Core dumps are a POSIX matter: Windows writes no dump unless one is set up.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/platform/process.hpp"

namespace {

TEST(Secrets, NoCoreDumpsAfterStartUp) {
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
}

}  // namespace
