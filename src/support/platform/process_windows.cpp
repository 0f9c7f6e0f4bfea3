// Windows process settings; process_posix.cpp holds the POSIX ones.
#include "support/platform/process.hpp"

#include "support/platform/windows_text.hpp"

namespace quorb {

// A dump is written only where Windows error reporting is set up to collect one.
void keep_secrets_out_of_core_dumps() {}

void share_memory_arenas_between_threads() {}

void advise_huge_pages(void*, std::size_t) {}

}  // namespace quorb
