#pragma once
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorb {

// The one error type of the system: what() is the text the user sees.
// A lower-level cause may be attached with std::throw_with_nested.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure's reason in words a user can read: a library's exception text is kept, but
// "std::bad_alloc" and the like are not.
inline std::string failure_reason(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "there is not enough memory";
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        return system->code().message();
    }
    return e.what();
}

// Runs `step`. A failure that is not yet a quorb::Error (out of memory, a system or a
// library exception) becomes one that names the action and the file, as in
// "Cannot read 'x.png': there is not enough memory"; the original is nested in it.
template <class Step>
decltype(auto) with_file_context(const char* action, const std::string& file, Step&& step) {
    try {
        return step();
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        std::throw_with_nested(
            Error(std::string(action) + " '" + file + "': " + failure_reason(e)));
    }
}

}  // namespace quorb
