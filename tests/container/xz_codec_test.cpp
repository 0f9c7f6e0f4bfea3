/*
 * Pins the whole-buffer xz functions: exact output for tiny inputs, round trips, and the error
 * text for streams that cannot be decoded. The messages are compared in full, so a change of
 * wording fails here too.
 */
#include <gtest/gtest.h>

#include "codec_support/whole_xz.hpp"
#include "container/xz/xz_codec.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

TEST(XzCodec, EmptyAndOneByteStreamsMatchTheStandardEncoder) {
    EXPECT_EQ(to_hex(xz_compress({})),
              "fd377a585a000004e6d6b446000000001cdf44211fb6f37d010000000004595a");
    EXPECT_EQ(xz_compress(as_bytes("x")).size(), 60u);
}

TEST(XzCodec, RoundTripsAndReadsLzmaAlone) {
    // The size doubles as the seed. The same xz_decompress call must accept both formats without
    // being told which one it gets.
    for (std::size_t size : {0u, 1u, 1000u, 300000u}) {
        const Bytes data = test::random_bytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(xz_decompress(xz_compress(data)), data);
        EXPECT_EQ(xz_decompress(test::lzma_alone_compress(data)), data);
    }
}

TEST(XzCodec, BadStreamsFailWithTheDecompressorsMessage) {
    const Bytes good = xz_compress(test::random_bytes(5000, 1));
    // Half a stream has lost its end, so it must fail with the same message as an empty one.
    const Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes corrupt = good;
    // Damage in the middle leaves the start intact, so the format is still recognized and the data
    // is what gets refused.
    corrupt[good.size() / 2] ^= 0x55;
    struct Case {
        Bytes stream;
        const char* message;
    };
    const Case cases[] = {
        {{}, "Compressed data ended before the end-of-stream marker was reached"},
        {truncated, "Compressed data ended before the end-of-stream marker was reached"},
        {corrupt, "Corrupt input data"},
        {test::random_bytes(100, 2), "Input format not supported by decoder"},
    };
    for (const auto& c : cases) {
        try {
            xz_decompress(c.stream);
            // FAIL returns from the test, so the cases after an accepted stream are not run.
            FAIL() << "accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(XzCodec, HostileDictionarySizeHitsTheMemoryLimit) {
    // LZMA-alone header: properties 0x5d, a 4 GiB dictionary, unknown size.
    Bytes stream = {0x5d, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Bytes after the 13-byte header keep the input from ending right there, which could fail for
    // being too short.
    stream.resize(stream.size() + 64, 0);
    try {
        xz_decompress(stream);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Memory usage limit exceeded");
    }
}

}  // namespace
}  // namespace quorb
