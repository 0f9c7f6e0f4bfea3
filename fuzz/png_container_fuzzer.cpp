// The container's pixel reader on arbitrary file bytes: the protected-bytes read and
// the full read (parity, xz, digests) must end in data or in quorb::Error, nothing else.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "container/png_encoder.hpp"
#include "fuzz_input_file.hpp"
#include "png_chunks.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quorb::fuzz::FuzzInputFile input("container.png");
    if (quorb::fuzz::skip_input(data, size)) return 0;
    const auto& path = input.write(data, size);
    try {
        (void)quorb::load_protected_data_from_png(path);
    } catch (const quorb::Error&) {
    }
    try {
        std::ostringstream out;
        (void)quorb::load_binary_from_png(path, out);
    } catch (const quorb::Error&) {
    }
    return 0;
}
