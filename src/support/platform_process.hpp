#pragma once
// Process-wide protection of the secrets a program holds in memory.

namespace quorb {

// Keeps passwords and keys out of core files: no core dump is written, and on Linux
// the process is not dumpable (which also keeps other processes of the same user from
// reading its memory). Called first thing at start-up.
void keep_secrets_out_of_core_dumps();

// The operations' pipeline threads allocate little; with the C library's default of a
// memory arena per thread, each would still reserve tens of MiB of address space, which
// counts against a process's address-space limit. Called first thing at start-up.
void share_memory_arenas_between_threads();

}  // namespace quorb
