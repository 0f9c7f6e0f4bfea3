/*
 * Checks the parity layer of the container by encoding pseudo-random bytes, damaging the result
 * and decoding it again. Encoding is compared with a slow reference that works one piece at a
 * time, so faults in batching or in the matrix path show as a byte difference. The repair tests
 * then stay at or just beyond the correction limit of a codeword. Generators have fixed seeds, so
 * a failing size or block can be reproduced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "codec_support/whole_parity.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "container/parity/byte_transpose.hpp"
#include "container/parity/reed_solomon.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

using test::random_bytes;

// Protected bytes built one piece at a time with the plain LFSR encoder.
Bytes reference_protect(ByteView data) {
    Bytes out;
    for (std::size_t pos = 0; pos < data.size(); pos += rs::kDataBytes) {
        // The last piece may be shorter than the rest but still gets full-length parity: 224 bytes
        // become 223 + 32 and 1 + 32, 288 in all. Empty data skips the loop and yields nothing.
        const auto piece = data.subspan(pos, std::min(rs::kDataBytes, data.size() - pos));
        out.insert(out.end(), piece.begin(), piece.end());
        std::uint8_t parity[rs::kParityBytes];
        rs::piece_parity(piece, parity);
        out.insert(out.end(), parity, parity + rs::kParityBytes);
    }
    return out;
}

// Changes `count` distinct bytes of the block to different values.
void damage(std::uint8_t* block, std::size_t length, std::size_t count, std::mt19937& random) {
    std::vector<std::size_t> positions(length);
    std::iota(positions.begin(), positions.end(), 0);
    // Taking the first entries of a shuffled index list keeps the positions distinct, so exactly
    // `count` bytes change; `count` must not exceed `length`.
    std::shuffle(positions.begin(), positions.end(), random);
    for (std::size_t i = 0; i < count; ++i) {
        // The mask runs from 1 to 255, never 0, since XOR with 0 would leave the byte intact and
        // weaken the damage.
        block[positions[i]] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
}

TEST(ReedSolomon, ReproducesTheTestVector) {
    const Bytes encoded = add_ecc(as_bytes("abc"));
    EXPECT_EQ(to_hex(encoded),
              "616263"
              "8186f13475ada1c681dfdaaf7fd4c15228fcd25f2276d7f58be3534595fb3203");
    EXPECT_EQ(recover_ecc(encoded), to_bytes("abc"));
}

TEST(ReedSolomon, EmptyInputGivesEmptyOutput) {
    EXPECT_TRUE(add_ecc({}).empty());
    EXPECT_TRUE(recover_ecc({}).empty());
}

TEST(ReedSolomon, MatrixEncoderMatchesPlainEncoderAcrossBatchBoundaries) {
    // Sizes fall just below, on and above whole numbers of codewords. For example, 223 * 16 + 7 =
    // 3575 bytes make 16 full pieces and one of 7, so 17 parities and 4119 bytes.
    for (std::size_t size : {1u, 222u, 223u, 224u, 223u * 15, 223u * 16 + 7, 223u * 17,
                             223u * 1024 - 1, 223u * 1024, 223u * 1025 + 100, 223u * 2100 + 3}) {
        const Bytes data = random_bytes(size, static_cast<unsigned>(size));
        const Bytes encoded = add_ecc(data);
        ASSERT_EQ(encoded.size(), rs::protected_length(size));
        ASSERT_EQ(encoded, reference_protect(data)) << size;
        ASSERT_EQ(recover_ecc(encoded), data) << size;
    }
}

TEST(ReedSolomon, InPlaceEncodingMatches) {
    for (std::size_t size : {100u, 223u * 1030 + 17}) {
        const Bytes data = random_bytes(size, 21);
        Bytes buffer = data;
        buffer.resize(rs::protected_length(size));
        // Source and destination start at the same address, yet the first parity lands on bytes
        // 223 to 254, where the second piece's data still lies. The encoder must therefore not
        // overwrite input it has yet to read.
        rs::encode_into(buffer.data(), size, buffer.data());
        EXPECT_EQ(buffer, add_ecc(data));
    }
}

TEST(ReedSolomon, TransposeMatchesDefinition) {
    for (std::size_t rows : {1u, 15u, 16u, 17u, 33u, 100u}) {
        for (std::size_t cols : {1u, 15u, 16u, 17u, 223u, 255u}) {
            const Bytes src = random_bytes(rows * cols, static_cast<unsigned>(rows * 1000 + cols));
            Bytes dst(rows * cols, 0);
            transpose_bytes(src.data(), cols, dst.data(), rows, rows, cols);
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t c = 0; c < cols; ++c) {
                    ASSERT_EQ(dst[c * rows + r], src[r * cols + c]) << rows << "x" << cols;
                }
            }
        }
    }
}

TEST(ReedSolomon, RepairsSixteenWrongBytesInEveryBlock) {
    std::mt19937 random(7);
    // 1100 full codewords (more than one batch) and a shortened last one.
    const Bytes data = random_bytes(223 * 1100 + 150, 11);
    const Bytes intact = add_ecc(data);
    for (int round = 0; round < 3; ++round) {
        Bytes damaged = intact;
        for (std::size_t pos = 0; pos < damaged.size(); pos += rs::kCodewordBytes) {
            const std::size_t length = std::min(rs::kCodewordBytes, damaged.size() - pos);
            // Sixteen is half of the 32 parity bytes, the most that can be corrected at unknown
            // positions. Parity bytes can be hit as well, and the last codeword has only 182
            // bytes.
            damage(damaged.data() + pos, length, 16, random);
        }
        ASSERT_EQ(recover_ecc(damaged), data);
    }
}

TEST(ReedSolomon, RepairsFiveWholePixelsOfOneCodeword) {
    const Bytes data = random_bytes(223 * 3, 5);
    Bytes encoded = add_ecc(data);
    // A codeword of 255 bytes is 85 pixels, so pixels 85 to 169 are exactly the second one. Five
    // pixels spoil 15 bytes, within the limit of 16; a sixth would make 18.
    for (std::size_t pixel : {85u + 0, 85u + 10, 85u + 40, 85u + 41, 85u + 84}) {
        for (int c = 0; c < 3; ++c) encoded[pixel * 3 + c] ^= 0xA5;
    }
    EXPECT_EQ(recover_ecc(encoded), data);
}

TEST(ReedSolomon, RefusesSeventeenWrongBytesInOneBlock) {
    std::mt19937 random(17);
    for (std::size_t size : {223u * 4, 223u * 4 + 60}) {
        const Bytes data = random_bytes(size, 3);
        const Bytes intact = add_ecc(data);
        // Rounds up to count the shortened last block: 4 * 255 + 92 = 1112 bytes give 5.
        const std::size_t blocks = (intact.size() + 254) / 255;
        for (std::size_t block = 0; block < blocks; ++block) {
            for (int trial = 0; trial < 20; ++trial) {
                Bytes damaged = intact;
                const std::size_t pos = block * 255;
                damage(damaged.data() + pos, std::min<std::size_t>(255, damaged.size() - pos), 17,
                       random);
                try {
                    recover_ecc(damaged);
                    FAIL() << "17 errors accepted in block " << block;
                } catch (const Error& e) {
                    EXPECT_STREQ(e.what(), "ECCで復元できないほど破損しています");
                    // The decoder's own error travels along as the cause.
                    EXPECT_THROW(std::rethrow_if_nested(e), Error);
                }
            }
        }
    }
}

TEST(ReedSolomon, ShortTailBlocks) {
    // A tail of parity-length or less holds no data: zeros pass, anything else is damage.
    const Bytes data = random_bytes(223, 1);
    Bytes encoded = add_ecc(data);
    // Two bytes after a complete codeword form a tail too short even for parity.
    encoded.insert(encoded.end(), 2, 0);
    EXPECT_EQ(recover_ecc(encoded), data);
    encoded.back() = 1;
    EXPECT_THROW(recover_ecc(encoded), Error);
}

}  // namespace
}  // namespace quorb
