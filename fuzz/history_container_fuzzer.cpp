// Arbitrary bytes as the history of a full container (crypto section, marker, then the
// input, xz-compressed with parity as the writer lays it out): the chain check, the
// listing and the viewer's load, each reading the container as the programs do. Every
// one must end in its result or a clear error.
#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "container_around_stream.hpp"
#include "fuzz_input_file.hpp"
#include "history_readers.hpp"
#include "sealing/history/payload.hpp"
#include "viewer/history_display.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    static const fuzz::FuzzInputFile input("container.png");
    Bytes payload(44, 0x5a);
    payload.insert(payload.end(), BLOCKCHAIN_HEADER.begin(), BLOCKCHAIN_HEADER.end());
    payload.insert(payload.end(), data, data + size);
    // The fastest preset keeps each run short; the readers do not care which was used.
    Bytes stream(lzma_stream_buffer_bound(payload.size()));
    std::size_t stream_size = 0;
    if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, payload.data(), payload.size(),
                                stream.data(), &stream_size, stream.size()) != LZMA_OK) {
        __builtin_trap();
    }
    fuzz::write_container_around_stream(input.path(), ByteView(stream.data(), stream_size), 3);

    fuzz::run_history_readers(input.path());
    (void)load_history_display(input.path().string());
    return 0;
}
