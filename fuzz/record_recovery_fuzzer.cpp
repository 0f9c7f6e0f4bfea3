// Arbitrary bytes as the pixels of an image that lost its record: the first byte gives
// the image's width, the rest are its pixel bytes (zero-filled to whole rows). The
// recovery must end in a record whose lengths fit the image, or in none.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "container/container_layout.hpp"
#include "container/record_recovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    if (size < 2) return 0;
    PixelEnds ends;
    ends.width = data[0] % 64 + 1;
    const std::size_t stride = std::size_t{ends.width} * 3;
    ends.height = static_cast<std::uint32_t>((size - 1 + stride - 1) / stride);
    Bytes pixels(std::size_t{ends.height} * stride, 0);
    std::copy(data + 1, data + size, pixels.begin());
    ends.head.assign(pixels.begin(), pixels.begin() + std::min(kRecoveryHeadBytes, pixels.size()));
    const std::size_t tail = std::min(recovery_tail_bytes(ends.width), pixels.size());
    ends.tail.assign(pixels.end() - static_cast<std::ptrdiff_t>(tail), pixels.end());
    ends.tail_offset = pixels.size() - tail;
    if (const auto record = recover_record(ends)) {
        const std::uint64_t length = record->at("protected_length").get<std::uint64_t>();
        const ImageSize size_for = image_size_for(length);
        if (length > pixels.size() || size_for.width != ends.width ||
            size_for.height != ends.height ||
            record->at("compressed_length").get<std::uint64_t>() > length) {
            __builtin_trap();
        }
    }
    (void)nearly_container_start(ends.head);
    return 0;
}
