#pragma once
// The image container codec's shared names: the record's keyword, the parity size, the
// decompression allowance, and the record read from a file's header chunks.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb {

inline constexpr std::string_view PNG_METADATA_KEY = "Halvaren";
inline constexpr int ECC_BYTES = 32;

// A container carries a sealed file, whose ciphertext does not compress, and its
// history, which does. The full read refuses data longer than the compressed stream
// plus this allowance, as soon as decompression passes it.
inline constexpr std::uint64_t MAX_EXPANSION_BYTES = std::uint64_t{64} << 20;

// The most data the full read accepts from a compressed stream of `compressed_length` bytes.
std::uint64_t max_data_length(std::uint64_t compressed_length);

class ContainerRecord;

// Prints the digest warning line when the record's compressed_sha256 is set and
// differs from the stream that was read (the container reader does this itself).
void warn_on_compressed_digest_mismatch(const ContainerRecord& record,
                                        const std::string& compressed_sha256, std::ostream& out);

// The record alone, from the chunks before the image data; no pixel is decoded. Every
// reader throws quorb::Error, also when memory runs out ("Cannot read '<path>': there
// is not enough memory").
Json read_png_metadata(const std::filesystem::path& png_path);

}  // namespace quorb
