#pragma once
// Process-wide settings and facts: secrets kept out of core dumps, memory arenas, memory
// advice, the cores the process may run on.
#include <cstddef>
#include <cstdint>

namespace quorb {

// Keeps passwords and keys out of core files: no core dump is written, and on Linux
// the process is not dumpable (which also keeps other processes of the same user from
// reading its memory). Called first thing at start-up. On Windows a dump is written
// only where error reporting is set up to collect one.
void keep_secrets_out_of_core_dumps();

// The operations' pipeline threads allocate little; with the C library's default of a
// memory arena per thread, each would still reserve tens of MiB of address space, which
// counts against a process's address-space limit. Called first thing at start-up.
void share_memory_arenas_between_threads();

// Gives memory that operations freed back to the system. The C library keeps freed
// blocks for reuse, and after many operations in one process (a batch of files in the
// window) what it keeps grows well past what one operation ever holds at once.
void return_free_memory();

// Asks the kernel to back [data, data + size) with huge pages where it can (Linux
// transparent huge pages cut the cost of first touching a large buffer several times).
// Advice only: nothing elsewhere.
void advise_huge_pages(void* data, std::size_t size);

// The cores this process may run on: those of its affinity mask (so a process limited
// to one core, by taskset or a job object, counts one), at least 1.
std::size_t usable_cores();

}  // namespace quorb
