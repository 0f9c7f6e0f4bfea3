#pragma once
// Whole-buffer forms of the container writer, reader and check: the payload passes in
// or comes back as one buffer.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "container/container_format.hpp"
#include "container/container_reader.hpp"
#include "container/verify_png.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

struct LoadedContainer {
    Bytes data;
    Json record;
    std::string compressed_sha256;     // digest of the compressed stream actually read
    std::size_t corrected_blocks = 0;  // parity blocks whose damage was corrected
    bool image_rebuilt = false;        // the pixels were rebuilt around damaged PNG structure
    bool repaired() const { return corrected_blocks > 0 || image_rebuilt; }
};

// Both passes of the container writer over `data`, into `output_png` (replaced
// atomically). Returns the record written.
Json save_binary_as_png(ByteView data, const std::filesystem::path& output_png,
                        std::string_view text_metadata = "", const Progress& progress = {});

// The container reader with the payload kept whole; the digest warning line goes to `out`.
LoadedContainer load_binary_from_png(const std::filesystem::path& png_path, std::ostream& out,
                                     const Progress& progress = {});

// The image decoded whole (the salvage reader when that fails) and cut to the record's
// protected length; no parity decoding.
ProtectedData load_protected_data_from_png(const std::filesystem::path& png_path);

// The container check; when it succeeds and `full_read` is given, `full_read` receives
// the container as the check read it.
bool verify_png_container(const std::filesystem::path& png_path, std::ostream& out,
                          LoadedContainer* full_read = nullptr, const Progress& progress = {});

}  // namespace quorb
