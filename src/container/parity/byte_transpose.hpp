#pragma once
// Byte-matrix transpose between the codeword-per-row layout of the protected bytes
// and the one-vector-per-symbol-position layout of the matrix products.
#include <cstddef>
#include <cstdint>

namespace quorb {

// dst[c * dst_stride + r] = src[r * src_stride + c] for r < rows, c < cols.
// src and dst must not overlap.
void transpose_bytes(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                     std::size_t dst_stride, std::size_t rows, std::size_t cols);

}  // namespace quorb
