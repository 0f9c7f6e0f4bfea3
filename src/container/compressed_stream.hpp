#pragma once
// The container check's second reading: the compressed stream alone.
#include <filesystem>

#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

// The compressed stream of a container (parity decoded for version 3), read like
// load_binary_from_png reads it, damaged files included, but not decompressed.
// Throws "未対応のencoderです: " and the tag for other versions.
Bytes load_compressed_stream_from_png(const std::filesystem::path& png_path,
                                      const Progress& progress = {});

}  // namespace quorb
