// Arbitrary bytes as the compressed stream of a well-formed container (the first byte
// picks version 1, 2 or 3): the reader's xz/LZMA-alone decoder and its decompression
// bound, the container check, then the chain check and listing on whatever decodes.
// Every reader must end in data or in quorb::Error, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "container/container_format.hpp"
#include "container/container_reader.hpp"
#include "container/verify_png.hpp"
#include "container_around_stream.hpp"
#include "counting_sink.hpp"
#include "fuzz_input_file.hpp"
#include "history_readers.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorb;
    static const fuzz::FuzzInputFile input("container.png");
    // A container holds at least one pixel, so an empty stream has no container to be
    // wrapped in: such inputs are skipped (and kept out of the corpus).
    if (size < 2) return -1;
    const int version = 1 + static_cast<int>(data[0] % quorb::kFormatVersions.size());
    fuzz::write_container_around_stream(input.path(), ByteView(data + 1, size - 1), version);
    std::ostringstream out;
    try {
        fuzz::CountingSink sink;
        const StreamedContainer read = stream_binary_from_png(input.path(), sink, out);
        if (sink.bytes() > max_data_length(size) || read.data_length != sink.bytes()) {
            __builtin_trap();
        }
    } catch (const Error&) {
    }
    fuzz::CountingSink checked;
    (void)verify_png_container(input.path(), out, checked, nullptr);
    fuzz::run_history_readers(input.path());
    return 0;
}
