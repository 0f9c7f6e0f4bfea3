#pragma once
// The few file calls that differ between Windows and POSIX.
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace quorb {

// fopen with a path that may hold any Unicode characters; errno is set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Moves to an absolute offset, also beyond 2 GiB; false on failure.
bool seek_file(std::FILE* file, std::uint64_t offset);

// Installed physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

// Pushes written data to the storage device; false on failure with errno set.
bool sync_file(std::FILE* file);

}  // namespace quorb
