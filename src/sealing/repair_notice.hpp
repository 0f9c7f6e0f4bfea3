#pragma once
// The line that tells the user a container was damaged and read only thanks to its repair.
#include <ostream>
#include <string>

#include "container/container_reader.hpp"

namespace quorb {

// Writes one line on `err` when reading `read` repaired damage; nothing otherwise.
// `rewritten`: the container has since been written again from the repaired data.
void report_repaired_damage(std::ostream& err, const std::string& file_path,
                            const StreamedContainer& read, bool rewritten);

}  // namespace quorb
