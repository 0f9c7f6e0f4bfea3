// The settings file reader on arbitrary file text: a settings record or quorb::Error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/settings_file.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)quorb::settings_from_text(text, "config.ini");
    } catch (const quorb::Error&) {
    }
    return 0;
}
