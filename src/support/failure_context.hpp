#pragma once
// Putting failures that are not yet a quorb::Error into words a user can act on.
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "support/error.hpp"

namespace quorb {

// A failure's reason in words a user can read: a library's exception text is kept, but
// "std::bad_alloc" and the like are not.
inline std::string failure_reason(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "there is not enough memory";
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        return system->code().message();
    }
    return e.what();
}

// Runs `step`. Running out of memory or a system error (whose texts name neither the
// file nor the step) becomes a quorb::Error such as "Cannot read 'x.png': there is not
// enough memory", with the original nested in it; every other failure passes unchanged.
template <class Step>
decltype(auto) with_file_context(const char* action, const std::string& file, Step&& step) {
    const auto wrapped = [&](const std::exception& e) {
        return Error(file_failure_text(action, file, failure_reason(e)));
    };
    try {
        return step();
    } catch (const std::bad_alloc& e) {
        std::throw_with_nested(wrapped(e));
    } catch (const std::system_error& e) {
        std::throw_with_nested(wrapped(e));
    }
}

}  // namespace quorb
