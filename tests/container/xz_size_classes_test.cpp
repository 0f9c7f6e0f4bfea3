// The xz writer against liblzma at every size class: around each boundary of a parity
// piece and codeword, the histogram's least measure, an LZMA2 stored chunk (64 KiB), a compressed
// chunk's uncompressed limit (2 MiB) and the old 1 MiB switch, for random, text and
// mixed inputs. liblzma must decode every stream to the input and accept its index;
// where liblzma's own encoder has only one answer (an input compressible throughout, one
// that fits a single stored chunk, the empty input) the bytes must be its bytes.
#include <gtest/gtest.h>
#include <lzma.h>

#include <string>

#include "common/text_bytes.hpp"
#include "container/xz/xz_codec.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "fixtures/png_fixtures.hpp"

namespace quorb {
namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

Bytes text_bytes(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += R"({"index": )" + std::to_string(i) + R"(, "user": "someone", "memo": "note"}, )";
    }
    text.resize(size);
    return to_bytes(text);
}

// Random bytes with a short text tail, as a sealed payload ends.
Bytes random_then_text(std::size_t size) {
    Bytes out = test::random_bytes(size - size / 64, 21);
    const Bytes tail = text_bytes(size / 64);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The standard streaming encoder, whose block header, unlike the one-call encoder's,
// holds no sizes.
Bytes liblzma_encode(ByteView data) {
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&strm, 6, LZMA_CHECK_CRC64), LZMA_OK);
    Bytes out(data.size() + data.size() / 2 + 4 * KiB);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    return out;
}

Bytes liblzma_decode(ByteView stream, std::size_t expected_size) {
    Bytes out(expected_size + 1);
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t in_pos = 0;
    std::size_t out_pos = 0;
    const lzma_ret ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, stream.data(), &in_pos,
                                                   stream.size(), out.data(), &out_pos, out.size());
    EXPECT_EQ(ret, LZMA_OK);
    EXPECT_EQ(in_pos, stream.size());
    out.resize(out_pos);
    return out;
}

TEST(XzSizeClasses, EveryStreamIsLiblzmasOwnWhereItHasOneAnswer) {
    const std::size_t boundaries[] = {1,        223,       255,     4096,    60'000,
                                      64 * KiB, 128 * KiB, 1 * MiB, 2 * MiB, 3 * MiB};
    std::vector<std::size_t> sizes{0};
    for (const std::size_t b : boundaries) {
        for (const std::size_t s : {b - 1, b, b + 1}) {
            if (s > sizes.back()) sizes.push_back(s);
        }
    }
    sizes.push_back(5 * MiB + 12345);
    for (const std::size_t size : sizes) {
        const Bytes random = test::random_bytes(size, static_cast<unsigned>(size));
        // Text is slow to compress: its classes end past the 2 MiB chunk limit.
        const Bytes text = text_bytes(size <= 2 * MiB + 1 ? size : 0);
        const Bytes mixed = size >= 64 ? random_then_text(size) : random;
        for (const auto& [name, data] : {std::pair<const char*, const Bytes&>{"random", random},
                                         {"text", text},
                                         {"mixed", mixed}}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
            const Bytes stream = xz_compress(data);
            ASSERT_EQ(liblzma_decode(stream, data.size()), data);
            // liblzma ends a chunk of random bytes when its coded form nears 60 KiB.
            if (std::string(name) == "text" || (std::string(name) == "random" && size <= 60'000)) {
                EXPECT_EQ(stream, liblzma_encode(data));
            }
            if (std::string(name) == "random" && size >= 4096) {
                EXPECT_EQ(stream.size(), xz_stored_stream_length(size));
            }
            // Cut into buffers that meet no piece boundary, the stream is the same.
            Bytes cut;
            XzStreamWriter writer(
                [&cut](ByteView b) { cut.insert(cut.end(), b.begin(), b.end()); });
            for (std::size_t pos = 0; pos < data.size(); pos += 40'000) {
                writer.write(
                    ByteView(data).subspan(pos, std::min<std::size_t>(40'000, data.size() - pos)));
            }
            writer.finish();
            EXPECT_EQ(cut, stream);
        }
    }
}

// Bytes marked random are stored without measuring: a marked input of any size gives the
// stream of stored chunks, the same as one measured incompressible.
TEST(XzSizeClasses, MarkedRandomBytesAreStoredAtEverySize) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{100}, 64 * KiB + 1, 700 * KiB}) {
        const Bytes data = text_bytes(size);  // compressible, but marked random
        Bytes stream;
        XzStreamWriter writer(
            [&stream](ByteView b) { stream.insert(stream.end(), b.begin(), b.end()); });
        writer.write(data, true);
        writer.finish();
        EXPECT_EQ(stream.size(), xz_stored_stream_length(size)) << size;
        EXPECT_EQ(liblzma_decode(stream, size), data) << size;
    }
}

}  // namespace
}  // namespace quorb
