#pragma once
// The text of what `call` throws, or "no failure": lets a test compare the failures of
// several calls with one line each.
#include <exception>
#include <string>

namespace quorb::test {

std::string failure_of(const auto& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace quorb::test
