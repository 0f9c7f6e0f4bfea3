/*
 * Builds the callbacks that tell the user about a wait for a container's lock.
 */
#include "sealing/operations/container_lock_waiting.hpp"

#include <ostream>

#include "support/safe_text.hpp"

namespace quorb {

LockWaiting lock_waiting(const OperationContext& ctx, const std::string& container) {
    // The callbacks hold ctx by reference, so it must outlive them; the container's name is
    // copied.
    return {ctx.progress.cancellation,
            [&ctx, container] {
                ctx.sink.err << "waiting for another program that is writing '"
                             << printable_text(container) << "'" << std::endl;
                if (ctx.progress.report) ctx.progress.report({phase::wait_for_lock, 0, 0});
            },
            [&ctx](const std::string& warning) {
                ctx.sink.err << "Warning: " << printable_text(warning) << std::endl;
            }};
}

}  // namespace quorb
