// POSIX process settings; process_windows.cpp holds the Windows ones.
#include "support/platform/process.hpp"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <thread>

namespace quorb {

// Passes process-wide settings and memory advice to the kernel and C library, ignoring their
// results, so a refused request changes nothing; the core count alone reports back.
void keep_secrets_out_of_core_dumps() {
    const rlimit none{0, 0};
    // The hard limit drops to zero too, so an unprivileged process cannot raise it again.
    setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // Also covers core handlers that ignore the limit (a pipe in core_pattern).
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

void share_memory_arenas_between_threads() {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
}

void return_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = 2u << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds inward to whole 2 MiB blocks, leaving neighbouring memory out: 6 MiB starting at 3
    // MiB gives 4 to 8 MiB.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
    // Without a whole block inside, last can lie below first and the unsigned length would wrap.
    if (data == nullptr || last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
#else
    (void)data;
    (void)size;
#endif
}

std::size_t usable_cores() {
#ifdef __linux__
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&cores));
    }
#endif
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace quorb
