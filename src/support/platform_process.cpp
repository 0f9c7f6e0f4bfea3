#include "platform_process.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorb {

void keep_secrets_out_of_core_dumps() {
#ifndef _WIN32
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // Also covers core handlers that ignore the limit (a pipe in core_pattern).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#endif
    // On Windows a dump is written only where error reporting is set up to collect one.
}

void share_memory_arenas_between_threads() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace quorb
