#pragma once
// The container versions a reader knows, in one table: each version's encoder tag as the
// record names it, whether its compressed stream travels in Reed-Solomon codewords, and
// how that stream is compressed. Every write makes the last version.
#include <array>
#include <string_view>

namespace quorb {

inline constexpr const char* kEncoderV1 = "Halvaren PNG";
inline constexpr const char* kEncoderV2 = "Halvaren PNG v2";
inline constexpr const char* kEncoderV3 = "Halvaren PNG v3";

// The decompressor tells xz from the legacy LZMA-alone format by the stream's first bytes.
enum class StreamCompression { xz_or_lzma_alone };

struct FormatVersion {
    int number;
    std::string_view tag;  // the record's encoder
    // The compressed stream cut into codewords of 223 data and ECC_BYTES parity bytes;
    // without parity, the protected bytes are the compressed stream itself.
    bool parity;
    StreamCompression compression;
};

inline constexpr std::array<FormatVersion, 3> kFormatVersions{{
    {1, kEncoderV1, false, StreamCompression::xz_or_lzma_alone},
    {2, kEncoderV2, false, StreamCompression::xz_or_lzma_alone},
    {3, kEncoderV3, true, StreamCompression::xz_or_lzma_alone},
}};

// The version numbered `number` (1 to the last).
constexpr const FormatVersion& format_version(int number) {
    return kFormatVersions.at(number - 1);
}

// The version every write makes.
inline constexpr const FormatVersion& kWrittenFormatVersion = kFormatVersions.back();

// The version whose tag is `tag`; nullptr for a tag no reader knows.
const FormatVersion* find_format_version(std::string_view tag);

}  // namespace quorb
