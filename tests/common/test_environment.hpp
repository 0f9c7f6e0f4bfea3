#pragma once
// Environment variables set and removed by tests, on POSIX and Windows alike
// (test_environment_posix.cpp, test_environment_windows.cpp).
#include <string>

namespace quorb::test {

void set_environment(const char* name, const std::string& value);
void unset_environment(const char* name);

// The variable whose folder holds the container locks.
const char* lock_base_variable();

}  // namespace quorb::test
