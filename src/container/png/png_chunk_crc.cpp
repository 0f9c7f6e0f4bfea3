/*
 * A state machine cuts the byte stream into signature, length with type, data and CRC. Its state
 * outlasts each call, so pieces may end anywhere but must arrive in file order without gaps. Data
 * is summed in place; only the short fields are gathered in held_.
 */
#include "container/png/png_chunk_crc.hpp"

#include <isa-l/crc.h>

#include <algorithm>
#include <cstring>

#include "container/png/png_chunk_bytes.hpp"

namespace quorb {

void PngChunkCrcTally::take(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        if (field_ == Field::data) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, size));
            crc_ = crc32_gzip_refl(crc_, bytes, n);
            data_left_ -= n;
            bytes += n;
            size -= n;
            if (data_left_ == 0) field_ = Field::crc;
            continue;
        }
        // The signature, a chunk's length and type, or its CRC.
        const std::size_t wanted = field_ == Field::crc ? 4 : 8;
        const std::size_t n = std::min(wanted - held_size_, size);
        std::memcpy(held_ + held_size_, bytes, n);
        held_size_ += n;
        bytes += n;
        size -= n;
        // The piece ended inside a field: held_ keeps its start, and the next call fills in the
        // rest.
        if (held_size_ < wanted) return;
        held_size_ = 0;
        switch (field_) {
            case Field::signature:
                field_ = Field::header;
                break;
            case Field::header:
                data_left_ = png_bytes::be32(held_);
                // The CRC covers the type and data but not the length, so it starts at held_ + 4.
                crc_ = crc32_gzip_refl(0, held_ + 4, 4);
                field_ = data_left_ > 0 ? Field::data : Field::crc;
                break;
            case Field::crc:
                if (png_bytes::be32(held_) != crc_) ++mismatches_;
                field_ = Field::header;
                break;
            case Field::data:
                break;
        }
    }
}

}  // namespace quorb
