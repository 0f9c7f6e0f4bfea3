// Windows process settings; process_posix.cpp holds the POSIX ones.
#include "support/platform/process.hpp"

#include "support/platform/windows_text.hpp"

namespace quorb {

// A dump is written only where Windows error reporting is set up to collect one.
void keep_secrets_out_of_core_dumps() {}

void share_memory_arenas_between_threads() {}

// The Windows heap hands large blocks back to the system as soon as they are freed.
void return_free_memory() {}

void advise_huge_pages(void*, std::size_t) {}

std::size_t usable_cores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        std::size_t count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace quorb
