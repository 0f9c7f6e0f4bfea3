#pragma once
// The line that tells the user a container was damaged and read only thanks to its repair.
#include <ostream>
#include <string>

#include "container/container.hpp"

namespace quorb {

// Writes one line on `err` when reading `read` repaired damage; nothing otherwise.
// `rewritten`: the container has since been written again from the repaired data.
void report_repaired_damage(std::ostream& err, const std::string& file_path,
                            const StreamedContainer& read, bool rewritten);

// Writes one line on `err` naming how much of the error-correction margin the damage
// used, when there is damage; nothing otherwise.
void report_container_health(std::ostream& err, const std::string& file_path,
                             const ContainerHealth& health);

// Writes one line on `err` when the container had no metadata record and it was
// recovered from the pixels. `rewritten`: the container has since been written again,
// with its record.
void report_recovered_record(std::ostream& err, const std::string& file_path, bool rewritten);

}  // namespace quorb
