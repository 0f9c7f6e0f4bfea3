/*
 * Sets and removes variables of the running process through setenv and unsetenv; a value already
 * there is replaced.
 */
#include <cstdlib>

#include "common/test_environment.hpp"

namespace quorb::test {

void set_environment(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

void unset_environment(const char* name) {
    unsetenv(name);
}

const char* lock_base_variable() {
    return "XDG_RUNTIME_DIR";
}

}  // namespace quorb::test
