// The container's reader on arbitrary file bytes: the streamed read (rows, parity, xz,
// digests, and the salvage reader's second reading when the first fails) and the
// salvage reader on its own must end in data or in quorb::Error, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "container/container_reader.hpp"
#include "container/container_record.hpp"
#include "counting_sink.hpp"
#include "fuzz_input_file.hpp"
#include "png_chunks.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quorb::fuzz::FuzzInputFile input("container.png");
    if (quorb::fuzz::skip_input(data, size)) return 0;
    const auto& path = input.write(data, size);
    // The programs reach the salvage reader only when the first reading fails; here
    // every input reaches it.
    (void)quorb::salvaged_protected_data(path);
    try {
        quorb::fuzz::CountingSink sink;
        std::ostringstream out;
        (void)quorb::stream_binary_from_png(path, sink, out);
    } catch (const quorb::Error&) {
    }
    return 0;
}
