#pragma once
// Limits a test sets on its own process to see what an operation does when memory or
// the disk runs out. They cannot be raised again, so a test sets them in a child
// process (EXPECT_EXIT). POSIX resource limits; Windows has none that a process sets
// on itself this way, and there the tests that need them skip
// (process_limits_posix.cpp, process_limits_windows.cpp).
#include <cstdint>
#include <optional>

namespace quorb::test {

// Whether limit_address_space() and limit_file_size() work on this system.
bool can_limit_address_space();
bool can_limit_file_size();

// Leaves the process `spare` bytes of address space beyond what it has mapped already;
// false when that cannot be done.
bool limit_address_space(std::uint64_t spare);

// Makes a write fail with the system's "File too large" once a file would grow past
// `size` bytes, rather than ending the process with a signal; false when that cannot
// be done.
bool limit_file_size(std::uint64_t size);

// The most memory the process has held in RAM so far; nullopt where it is not known.
std::optional<std::uint64_t> peak_resident_bytes();

// The bytes the process has read from files so far; nullopt where it is not known.
std::optional<std::uint64_t> bytes_read_so_far();

}  // namespace quorb::test
