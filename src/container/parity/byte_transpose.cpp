/*
 * Transposes a byte matrix in 16 x 16 tiles where the build has SSE2, and byte by byte elsewhere.
 * transpose_bytes() gives the tiles each full group of 16 rows and leaves the remaining rows, or a
 * matrix under 16 columns wide, to transpose_scalar(). Both paths give the same result and keep no
 * state between calls.
 */
#include "container/parity/byte_transpose.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORB_TRANSPOSE_SSE2 1
#endif

namespace quorb {
namespace {

void transpose_scalar(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                      std::size_t dst_stride, std::size_t rows, std::size_t cols) {
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = src + r * src_stride;
        for (std::size_t c = 0; c < cols; ++c) dst[c * dst_stride + r] = row[c];
    }
}

#ifdef QUORB_TRANSPOSE_SSE2
// Transposes one 16 x 16 tile with four rounds of interleaving (8, 16, 32, 64 bits).
inline void transpose_tile(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                           std::size_t dst_stride) {
    __m128i a[16], b[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * src_stride));
    }
    // Pairs neighbouring rows: b[i] gets columns 0..7 of rows 2i and 2i + 1, b[i + 8] their
    // columns 8..15.
    for (int i = 0; i < 8; ++i) {
        b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
        a[i + 4] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
        a[i + 8] = _mm_unpacklo_epi16(b[8 + 2 * i], b[8 + 2 * i + 1]);
        a[i + 12] = _mm_unpackhi_epi16(b[8 + 2 * i], b[8 + 2 * i + 1]);
    }
    // a[g * 4 + q] now holds columns 4g..4g+3, rows 4q..4q+3, four bytes per column.
    for (int g = 0; g < 4; ++g) {
        // After this round b[g * 4] holds columns 4g and 4g + 1 of rows 0..7, and b[g * 4 + 2] the
        // same columns of rows 8..15; the odd entries hold columns 4g + 2 and 4g + 3 likewise.
        b[g * 4 + 0] = _mm_unpacklo_epi32(a[g * 4 + 0], a[g * 4 + 1]);
        b[g * 4 + 1] = _mm_unpackhi_epi32(a[g * 4 + 0], a[g * 4 + 1]);
        b[g * 4 + 2] = _mm_unpacklo_epi32(a[g * 4 + 2], a[g * 4 + 3]);
        b[g * 4 + 3] = _mm_unpackhi_epi32(a[g * 4 + 2], a[g * 4 + 3]);
    }
    for (int g = 0; g < 4; ++g) {
        const int col = g * 4;
        // Joining the halves for rows 0..7 and 8..15 completes a column, which is stored as a row
        // of dst.
        __m128i c0 = _mm_unpacklo_epi64(b[g * 4 + 0], b[g * 4 + 2]);
        __m128i c1 = _mm_unpackhi_epi64(b[g * 4 + 0], b[g * 4 + 2]);
        __m128i c2 = _mm_unpacklo_epi64(b[g * 4 + 1], b[g * 4 + 3]);
        __m128i c3 = _mm_unpackhi_epi64(b[g * 4 + 1], b[g * 4 + 3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (col + 0) * dst_stride), c0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (col + 1) * dst_stride), c1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (col + 2) * dst_stride), c2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (col + 3) * dst_stride), c3);
    }
}
#endif

}  // namespace

void transpose_bytes(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                     std::size_t dst_stride, std::size_t rows, std::size_t cols) {
#ifdef QUORB_TRANSPOSE_SSE2
    // With fewer columns, cols - 16 below would wrap around.
    if (cols >= 16) {
        const std::size_t full_rows = rows - rows % 16;
        for (std::size_t r = 0; r < full_rows; r += 16) {
            // The last tile may overlap the one before it; it rewrites equal values.
            for (std::size_t c = 0; c < cols; c += 16) {
                // For 223 columns the last tile starts at 207 rather than 208, so column 207 is
                // written twice.
                const std::size_t c0 = c + 16 <= cols ? c : cols - 16;
                transpose_tile(src + r * src_stride + c0, src_stride, dst + c0 * dst_stride + r,
                               dst_stride);
            }
        }
        // Of 500 rows the tiles cover 496 and this call the last 4, written from dst + 496 because
        // a source row becomes a dst column.
        transpose_scalar(src + full_rows * src_stride, src_stride, dst + full_rows, dst_stride,
                         rows - full_rows, cols);
        return;
    }
#endif
    transpose_scalar(src, src_stride, dst, dst_stride, rows, cols);
}

}  // namespace quorb
