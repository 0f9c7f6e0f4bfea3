#pragma once
// Memory exhaustion is a failure like any other: an operation on a file reports it as
// quorb::Error naming the file, never as a bare std::bad_alloc that may end the program.
#include <exception>
#include <filesystem>
#include <new>
#include <utility>

#include "support/error.hpp"
#include "support/failure_context.hpp"
#include "support/paths.hpp"

namespace quorb {

// Runs `work`; a std::bad_alloc from it becomes Error "<action> '<path>': there is not
// enough memory" with the bad_alloc attached as its cause.
template <class Work>
decltype(auto) reporting_memory_exhaustion(const char* action, const std::filesystem::path& path,
                                           Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc& e) {
        std::throw_with_nested(
            Error(file_failure_text(action, path_to_utf8(path), failure_reason(e))));
    }
}

}  // namespace quorb
