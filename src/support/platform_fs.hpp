#pragma once
// The few file calls that differ between Windows and POSIX.
#include <cstdio>
#include <filesystem>

namespace quorb {

// fopen with a path that may hold any Unicode characters; errno is set on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// Pushes written data to the storage device; false on failure with errno set.
bool sync_file(std::FILE* file);

}  // namespace quorb
