#pragma once
// What lets a seal write its container as it reads the file, rather than read the file
// once for the record in front of the image and again to write the image: a guess of the
// container's lengths, which the image's layout follows, and the file written meanwhile.
// When the guess turns out wrong, the seal writes the container in a second pass.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "container/container_writer.hpp"
#include "support/file_io.hpp"

namespace quorb {

// The container's lengths for a file of `file_size` bytes, when its ciphertext is stored
// piece by piece (ciphertext does not compress) and the history is the new record alone;
// its digests are placeholders. Nullopt when the record cannot be made (text without a
// UTF-8 form), which the seal reports in its own place.
std::optional<ContainerPlan> expected_seal_plan(std::uint64_t file_size, const std::string& user,
                                                const std::string& memo);

// The temporary file of a single pass writing `output` for a file of `file_size` bytes;
// null when two passes are the better way (a small file, whose layout is easily missed
// and costs little to write twice, or one whose size is unknown) or when no temporary
// file can be made there: the two passes then report that where they always have.
std::unique_ptr<AtomicFileWriter> single_pass_target(const std::filesystem::path& output,
                                                     std::optional<std::uint64_t> file_size);

}  // namespace quorb
