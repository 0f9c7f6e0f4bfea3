#pragma once
// A damaged container written again with its damage repaired, without the password: the
// codewords corrected by their parity, laid into an image as the writer lays them, with
// the record as the file holds it. Nothing else changes, so where the damage was within
// the parity's reach the result is byte for byte the container as it was written.
#include <filesystem>

#include "container/container_health.hpp"
#include "support/progress.hpp"

namespace quorb {

struct RepairOutcome {
    ContainerHealth found;  // what the damage was
    bool written = false;   // false: there was nothing to repair
};

// Repairs the container at `png_path` in place, atomically: the new file is renamed over
// it only once the record's digests (and the compressed stream's own check) prove the
// repaired bytes. The caller holds the container's lock. Throws quorb::Error, leaving the
// file untouched, when damage lies beyond repair (the message says where), when the
// record is missing, or when the file changed meanwhile.
RepairOutcome repair_container(const std::filesystem::path& png_path,
                               const Progress& progress = {});

}  // namespace quorb
