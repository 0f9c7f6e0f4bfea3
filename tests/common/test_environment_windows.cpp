#include <cstdlib>

#include "common/test_environment.hpp"

namespace quorb::test {

void set_environment(const char* name, const std::string& value) {
    _putenv_s(name, value.c_str());
}

void unset_environment(const char* name) {
    _putenv_s(name, "");  // an empty value removes the variable there
}

const char* lock_base_variable() {
    return "LOCALAPPDATA";
}

}  // namespace quorb::test
