// The metadata browser's reader on arbitrary file bytes: the chunks before the image
// data are read and the record parsed; the result is a record or quorb::Error.
#include <cstddef>
#include <cstdint>

#include "container/container_record.hpp"
#include "fuzz_input_file.hpp"
#include "png_chunks.hpp"
#include "support/error.hpp"
#include "support/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quorb::fuzz::FuzzInputFile input("metadata.png");
    if (quorb::fuzz::skip_input(data, size)) return 0;
    try {
        const quorb::Json record = quorb::read_png_metadata(input.write(data, size));
        // The window shows the record; showing must not fail on anything the reader accepts.
        (void)quorb::to_display_json(record);
    } catch (const quorb::Error&) {
    }
    return 0;
}
