#pragma once
// What a reading of a container found, beside the payload it handed on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "container/container_record.hpp"

namespace quorb {

struct StreamedContainer {
    ContainerRecord record;
    std::string compressed_sha256;  // of the compressed stream actually read
    std::uint64_t data_length = 0;  // payload bytes delivered
    std::size_t corrected_blocks = 0;
    bool image_rebuilt = false;
    bool record_recovered = false;  // the file had no record: it was recovered from the pixels
    bool chunks_damaged = false;    // a chunk's CRC-32 is not that of its bytes
};

}  // namespace quorb
