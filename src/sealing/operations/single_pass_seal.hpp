#pragma once
// What lets a seal write its container as it reads the file, rather than read the file
// once for the record in front of the image and again to write the image: a guess of the
// container's lengths, which the image's layout follows. When the guess turns out wrong,
// the seal writes the container in a second pass (container_writing.hpp).
#include <cstdint>
#include <optional>
#include <string>

#include "container/container.hpp"

namespace quorb {

// The container's lengths for a file of `file_size` bytes, when its ciphertext is stored
// piece by piece (ciphertext does not compress) and the history is the new record alone;
// its digests are placeholders. Nullopt when the record cannot be made (text without a
// UTF-8 form), which the seal reports in its own place.
std::optional<ContainerPlan> expected_seal_plan(std::uint64_t file_size, const std::string& user,
                                                const std::string& memo);

}  // namespace quorb
