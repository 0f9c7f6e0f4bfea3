// The writer's parity stage against the whole-buffer encoder, byte for byte, for data
// lengths around piece and batch boundaries read in buffers of many sizes.
#include <gtest/gtest.h>

#include <algorithm>

#include "container/png_encoder.hpp"
#include "container/protected_stream.hpp"
#include "png_fixtures.hpp"

namespace {

// The expected bytes come from one add_ecc call over all the data. A new source for each buffer
// size starts again at the first byte, and reading goes 1000 bytes past the protected length,
// where zeros must follow.
TEST(ProtectedByteSource, MatchesAddEccForAnyBufferSize) {
    constexpr std::size_t kBatch = 4096 * 223;  // the stage's batch of pieces
    constexpr std::size_t kPadding = 1000;
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{222}, std::size_t{223}, std::size_t{224},
          kBatch - 1, kBatch, kBatch + 1, 3 * kBatch + 5}) {
        const quorb::Bytes data = quorb::test::random_bytes(length, static_cast<unsigned>(length));
        const quorb::Bytes expected = quorb::add_ecc(data);
        for (const std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{255},
                                         std::size_t{4096}, std::size_t{1} << 20}) {
            quorb::ProtectedByteSource source(data);
            // The 0xAA filling makes a padding byte that read leaves untouched fail the zero check
            // below.
            quorb::Bytes got(expected.size() + kPadding, 0xAA);
            for (std::size_t pos = 0; pos < got.size();) {
                // The last read is cut to what remains. Length 1 gives 33 protected bytes and 1033
                // in all: with a buffer of 255, four full reads and one of 13.
                const std::size_t n = std::min(buffer, got.size() - pos);
                source.read(got.data() + pos, n);
                pos += n;
            }
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()))
                << length << " bytes read " << buffer << " at a time";
            EXPECT_TRUE(std::all_of(got.begin() + expected.size(), got.end(),
                                    [](std::uint8_t b) { return b == 0; }))
                << length << " bytes read " << buffer << " at a time";
        }
    }
}

}  // namespace
