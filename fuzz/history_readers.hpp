#pragma once
// The chain check and the listing run on a container as the command line runs them;
// each must end in its result or a clear error.
#include <filesystem>
#include <sstream>

#include "sealing/operations/operations.hpp"
#include "support/error.hpp"

namespace quorb::fuzz {

inline void run_history_readers(const std::filesystem::path& container) {
    std::ostringstream out, err;
    const Settings settings;
    const OperationContext ctx{settings, "", {out, err}, {}};
    try {
        cli_verify_chain(container.string(), ctx);
    } catch (const Error&) {
    }
    (void)tallyglass(container.string(), ctx);
}

}  // namespace quorb::fuzz
