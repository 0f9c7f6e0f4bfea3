#pragma once
// The image container codec: any byte string <-> a lossless RGB PNG image.
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "container/container_reader.hpp"
#include "support/bytes.hpp"
#include "support/json_text.hpp"
#include "support/progress.hpp"

namespace quorb {

inline constexpr std::string_view PNG_METADATA_KEY = "Halvaren";
inline constexpr int ECC_BYTES = 32;

// A container carries a sealed file, whose ciphertext does not compress, and its
// history, which does. The full read refuses data longer than the compressed stream
// plus this allowance, as soon as decompression passes it.
inline constexpr std::uint64_t MAX_EXPANSION_BYTES = std::uint64_t{64} << 20;

// The most data the full read accepts from a compressed stream of `compressed_length` bytes.
std::uint64_t max_data_length(std::uint64_t compressed_length);

struct ProtectedData {
    Bytes protected_bytes;
    Json record;
};

struct LoadedContainer {
    Bytes data;
    Json record;
    std::string compressed_sha256;     // digest of the compressed stream actually read
    std::size_t corrected_blocks = 0;  // parity blocks whose damage was corrected
    bool image_rebuilt = false;        // the pixels were rebuilt around damaged PNG structure
    bool repaired() const { return corrected_blocks > 0 || image_rebuilt; }
};

// A streamed reading whose payload was kept in `data`.
LoadedContainer loaded_container(Bytes data, StreamedContainer read);

// Compresses, protects and writes `data` as a container at `output_png`
// (replacing an existing file atomically). Returns the metadata record written.
// A cancelled write leaves `output_png` as it was.
Json save_binary_as_png(ByteView data, const std::filesystem::path& output_png,
                        std::string_view text_metadata = "", const Progress& progress = {});

// Decodes the image and returns its protected bytes and record; no parity decoding.
ProtectedData load_protected_data_from_png(const std::filesystem::path& png_path);

// Full read. The digest warning line goes to `out`. Every reader throws quorb::Error,
// also when memory runs out ("Cannot read '<path>': there is not enough memory").
LoadedContainer load_binary_from_png(const std::filesystem::path& png_path, std::ostream& out,
                                     const Progress& progress = {});

// Prints the digest warning line when the record's compressed_sha256 is set and
// differs from the stream that was read (load_binary_from_png does this itself).
void warn_on_compressed_digest_mismatch(const LoadedContainer& loaded, std::ostream& out);
void warn_on_compressed_digest_mismatch(const Json& record, const std::string& compressed_sha256,
                                        std::ostream& out);

// The record alone, from the chunks before the image data; no pixel is decoded.
Json read_png_metadata(const std::filesystem::path& png_path);

Bytes add_ecc(ByteView data);
Bytes recover_ecc(ByteView encoded);

}  // namespace quorb
