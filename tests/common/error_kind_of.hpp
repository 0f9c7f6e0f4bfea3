#pragma once
// The kind of the quorb::Error a call throws: lets a test tell failures apart without
// reading their text.
#include <optional>

#include "support/error.hpp"

namespace quorb::test {

// nullopt when `call` throws no quorb::Error.
std::optional<ErrorKind> error_kind_of(const auto& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.kind();
    }
    return std::nullopt;
}

}  // namespace quorb::test
