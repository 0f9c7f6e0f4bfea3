#pragma once
// How an operation waits for the lock of its container.
#include <string>

#include "sealing/operations/operation_context.hpp"
#include "support/container_lock.hpp"

namespace quorb {

// Stopped like every other step of the operation; says once, on the operation's
// error stream and in its progress, that another program is writing `container`.
LockWaiting lock_waiting(const OperationContext& ctx, const std::string& container);

}  // namespace quorb
