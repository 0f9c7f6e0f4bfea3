// The writer's parity stage against the whole-buffer encoder, byte for byte, for data
// lengths around piece and batch boundaries written in buffers of many sizes, on one
// thread and on several.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec_support/whole_parity.hpp"
#include "container/container_format.hpp"
#include "container/parity/parity_encoder.hpp"
#include "fixtures/png_fixtures.hpp"

namespace {

TEST(ParityEncoder, MatchesAddEccForAnyBufferSize) {
    constexpr std::size_t kBatch = 4096 * 223;  // the stage's batch of pieces
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{222}, std::size_t{223}, std::size_t{224},
          kBatch - 1, kBatch, kBatch + 1, 3 * kBatch + 5}) {
        const quorb::Bytes data = quorb::test::random_bytes(length, static_cast<unsigned>(length));
        const quorb::Bytes expected = quorb::add_ecc(data);
        for (const std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{255},
                                         std::size_t{4096}, std::size_t{1} << 20}) {
            if (buffer < 255 && length > kBatch) continue;  // byte-sized writes of megabytes
            // Batches split over several threads encode as on one.
            for (const std::size_t workers : {1, 3}) {
                quorb::Bytes got;
                quorb::ParityEncoder encoder(
                    [&got](quorb::ByteView bytes) {
                        got.insert(got.end(), bytes.begin(), bytes.end());
                    },
                    workers);
                for (std::size_t pos = 0; pos < data.size();) {
                    const std::size_t n = std::min(buffer, data.size() - pos);
                    encoder.write(quorb::ByteView(data).subspan(pos, n));
                    pos += n;
                }
                encoder.finish();
                EXPECT_EQ(got, expected) << length << " bytes written " << buffer
                                         << " at a time by " << workers << " threads";
            }
        }
    }
}

}  // namespace
