#pragma once
// The image container codec's shared names: the record's keyword, the parity size and the
// decompression allowance.
#include <cstdint>
#include <string_view>

namespace quorb {

inline constexpr std::string_view PNG_METADATA_KEY = "Halvaren";
inline constexpr int ECC_BYTES = 32;

// A container carries a sealed file, whose ciphertext does not compress, and its
// history, which does. The full read refuses data longer than the compressed stream
// plus this allowance, as soon as decompression passes it.
inline constexpr std::uint64_t MAX_EXPANSION_BYTES = std::uint64_t{64} << 20;

// The most data the full read accepts from a compressed stream of `compressed_length` bytes.
std::uint64_t max_data_length(std::uint64_t compressed_length);

}  // namespace quorb
