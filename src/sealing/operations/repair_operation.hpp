#pragma once
// Repairing a damaged container without the password, as the main window offers it.
#include <string>

#include "sealing/operations/operation_context.hpp"

namespace quorb {

// Writes the container at `file_path` again with its damage repaired, under its lock,
// and says on ctx.sink.out what was repaired (or that nothing needed it). The history is
// carried over unchanged: nothing was sealed or unsealed. Returns whether the file was
// written. Throws quorb::Error, leaving the container untouched, when its damage lies
// beyond repair (saying where) or it cannot be repaired otherwise.
bool repair_container_file(const std::string& file_path, const OperationContext& ctx);

}  // namespace quorb
