#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codec_support/whole_xz.hpp"
#include "common/text_bytes.hpp"
#include "container/xz/stored_piece_trail.hpp"
#include "container/xz/xz_codec.hpp"
#include "container/xz/xz_stream_writer.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

Bytes json_text(std::size_t size) {
    std::string text = "[";
    for (int i = 0; text.size() < size; ++i) {
        text += R"({"index": )" + std::to_string(i) + R"(, "user": "someone", "memo": "note"}, )";
    }
    text.resize(size);
    return to_bytes(text);
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST(XzFastPath, DamageInAStoredChunkFailsTheIntegrityCheck) {
    const Bytes data = test::random_bytes(2u << 20, 9);
    Bytes stream = xz_compress(data);
    stream[stream.size() / 2] ^= 0x01;  // inside a stored chunk: only the CRC64 can tell
    try {
        xz_decompress(stream);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Corrupt input data");
    }
}

TEST(XzFastPath, HistogramTellsRandomFromText) {
    EXPECT_TRUE(looks_incompressible(test::random_bytes(65536, 1)));
    EXPECT_FALSE(looks_incompressible(json_text(65536)));
    EXPECT_FALSE(looks_incompressible(Bytes(65536, 0)));
}

TEST(XzFastPath, EveryKindOfInputPassesExternalDecoders) {
    const bool have_xz = run("xz --version > /dev/null 2>&1");
    const bool have_python = run("python3 -c 'import lzma' > /dev/null 2>&1");
    test::TempDir dir;
    const Bytes random = test::random_bytes(3u << 20, 5);
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", Bytes{}},
        {"one", to_bytes("x")},
        {"random", random},
        {"random_odd", test::random_bytes((2u << 20) + 12345, 6)},
        {"text", json_text((1u << 20) + 1000)},
        {"random_then_json", concat(random, json_text(100000))},
        {"json_then_random", concat(json_text(200000), random)},
        {"interleaved", concat(concat(test::random_bytes(200000, 7), json_text(300000)),
                               test::random_bytes(700000, 8))},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const Bytes stream = xz_compress(data);
        ASSERT_EQ(xz_decompress(stream), data);
        if (data.size() >= (1u << 20)) {
            // Stored pieces cost 3 bytes per 64 KiB; text still shrinks.
            EXPECT_LT(stream.size(), data.size() + data.size() / 1000 + 200);
        }
        if (std::string(name) == "text") EXPECT_LT(stream.size(), data.size() / 10);
        const fs::path xz_file = dir / (std::string(name) + ".xz");
        const fs::path out_file = dir / (std::string(name) + ".out");
        write_file_atomic(xz_file, stream);
        if (have_xz) {
            EXPECT_TRUE(run("xz -t '" + xz_file.string() + "'"));
            ASSERT_TRUE(run("xz -dc '" + xz_file.string() + "' > '" + out_file.string() + "'"));
            EXPECT_EQ(read_file(out_file), data);
        }
        if (have_python) {
            ASSERT_TRUE(
                run("python3 -c 'import lzma,sys; open(sys.argv[2],\"wb\").write("
                    "lzma.decompress(open(sys.argv[1],\"rb\").read()))' '" +
                    xz_file.string() + "' '" + out_file.string() + "'"));
            EXPECT_EQ(read_file(out_file), data);
        }
    }
    if (!have_xz || !have_python) GTEST_SKIP() << "xz or python3 missing: external checks skipped";
}

// The writer decides stored or compressed per 64 KiB piece and the encoder only after
// 1 MiB has arrived, so the stream must not depend on how the input was cut.
TEST(XzFastPath, StreamDoesNotDependOnHowTheInputArrives) {
    const std::pair<const char*, Bytes> cases[] = {
        {"small", json_text(5000)},
        {"exactly 1 MiB", test::random_bytes(1u << 20, 3)},
        {"interleaved", concat(concat(test::random_bytes(200000, 7), json_text(300000)),
                               test::random_bytes(700000, 8))},
        {"json_then_random", concat(json_text(200000), test::random_bytes(1u << 20, 4))},
    };
    for (const auto& [name, data] : cases) {
        const Bytes expected = xz_compress(data);
        for (const std::size_t buffer :
             {std::size_t{1}, std::size_t{4095}, std::size_t{65537}, std::size_t{(1u << 20) + 3}}) {
            if (buffer == 1 && data.size() > 10000) continue;
            Bytes got;
            XzStreamWriter writer(
                [&got](ByteView b) { got.insert(got.end(), b.begin(), b.end()); });
            for (std::size_t pos = 0; pos < data.size(); pos += buffer) {
                writer.write(ByteView(data).subspan(pos, std::min(buffer, data.size() - pos)));
            }
            writer.finish();
            EXPECT_EQ(got, expected) << name << " in pieces of " << buffer;
        }
    }
}

// A stream read back finds where it has the stored form, with the stream's digest up to
// there, and the writer goes on from each of those points with exactly the bytes the
// whole stream has after it.
TEST(XzFastPath, GoesOnFromAnyStoredPieceOfAStreamRead) {
    constexpr std::size_t kPiece = kXzPieceBytes;
    const Bytes data = concat(test::random_bytes(20 * kPiece + 100, 5), json_text(300000));
    const Bytes stream = xz_compress(data);

    StoredPieceTrail trail;
    Sha256 digest;
    for (std::size_t pos = 0; pos < stream.size(); pos += 100000) {
        trail.observe(
            ByteView(stream).subspan(pos, std::min<std::size_t>(100000, stream.size() - pos)),
            digest);
    }
    EXPECT_EQ(digest.hex(), sha256_hex(stream));
    // Only the last few are kept; the pieces after the random bytes are not stored.
    ASSERT_FALSE(trail.checkpoints().empty());
    EXPECT_EQ(trail.checkpoints().back().xz.pieces, 20u);
    for (const StreamCheckpoint& from : trail.checkpoints()) {
        const auto at = static_cast<std::ptrdiff_t>(from.xz.stream_bytes);
        EXPECT_EQ(Sha256(from.digest).hex(), sha256_hex(Bytes(stream.begin(), stream.begin() + at)))
            << "at piece " << from.xz.pieces;
        Bytes rest;
        XzStreamWriter writer([&rest](ByteView b) { rest.insert(rest.end(), b.begin(), b.end()); },
                              nullptr, false, from.xz);
        writer.write(ByteView(data).subspan(static_cast<std::size_t>(from.xz.input_bytes())));
        writer.finish();
        ASSERT_EQ(rest, Bytes(stream.begin() + at, stream.end()))
            << "from piece " << from.xz.pieces;
    }

    // A stream cut otherwise is followed no further: here a second piece one byte short,
    // or a second piece stored that the xz stage would have compressed.
    const std::size_t second = xz_large_stream_start().size() + 3 + kPiece;
    Bytes shorter = stream;
    shorter[second + 2] = 0xfe;
    Bytes compressible = stream;
    std::fill_n(compressible.begin() + static_cast<std::ptrdiff_t>(second + 3), kPiece, 'a');
    for (const Bytes* other : {&shorter, &compressible}) {
        StoredPieceTrail other_trail;
        Sha256 other_digest;
        other_trail.observe(*other, other_digest);
        EXPECT_EQ(other_digest.hex(), sha256_hex(*other));
        ASSERT_EQ(other_trail.checkpoints().size(), 1u);
        EXPECT_EQ(other_trail.checkpoints().front().xz.stream_bytes, second);
    }
}

// Pieces made only of bytes marked random are stored without being measured, whatever
// they hold; a piece with any unmarked byte is measured. A trail told where the random
// bytes begin follows the stored form through them as the writer made it.
TEST(XzFastPath, PiecesOfMarkedRandomBytesAreStoredUnmeasured) {
    constexpr std::size_t kPiece = kXzPieceBytes;
    constexpr std::size_t kUnmarkedStart = 28;
    constexpr std::size_t kZeroPieces = 16;  // the whole is over 1 MiB, so cut into pieces
    const Bytes start = test::random_bytes(kPiece, 3);  // measured, and stored
    const Bytes zeros(kZeroPieces * kPiece + 500, 0);   // marked: stored although compressible
    const Bytes text = json_text(200000);               // the piece it shares is compressed
    const Bytes data = concat(concat(start, zeros), text);
    const auto write_marked = [&](XzStreamWriter& writer, std::size_t buffer) {
        const std::pair<ByteView, bool> parts[] = {{ByteView(start).first(kUnmarkedStart), false},
                                                   {ByteView(start).subspan(kUnmarkedStart), true},
                                                   {zeros, true},
                                                   {text, false}};
        for (const auto& [part, random] : parts) {
            for (std::size_t pos = 0; pos < part.size(); pos += buffer) {
                writer.write(part.subspan(pos, std::min(buffer, part.size() - pos)), random);
            }
        }
    };
    Bytes stream;
    for (const std::size_t buffer : {std::size_t{4095}, std::size_t{65536}, data.size()}) {
        Bytes got;
        XzStreamWriter writer([&got](ByteView b) { got.insert(got.end(), b.begin(), b.end()); });
        write_marked(writer, buffer);
        writer.finish();
        if (stream.empty()) stream = got;
        EXPECT_EQ(got, stream) << "in pieces of " << buffer;
    }
    ASSERT_EQ(xz_decompress(stream), data);
    EXPECT_GT(stream.size(), (kZeroPieces + 1) * kPiece);
    EXPECT_LT(xz_compress(data).size(), 2 * kPiece);  // the same bytes, none marked

    for (const std::uint64_t random_from : {std::uint64_t{kUnmarkedStart}, UINT64_MAX}) {
        StoredPieceTrail trail(random_from);
        Sha256 digest;
        trail.observe(stream, digest);
        ASSERT_FALSE(trail.checkpoints().empty());
        const StreamCheckpoint& last = trail.checkpoints().back();
        EXPECT_EQ(last.xz.pieces, random_from == UINT64_MAX ? 1u : kZeroPieces + 1);
        // The writer goes on from there as the whole stream goes on, marks and all.
        Bytes rest;
        XzStreamWriter writer([&rest](ByteView b) { rest.insert(rest.end(), b.begin(), b.end()); },
                              nullptr, false, last.xz);
        const ByteView marked =
            ByteView(zeros).subspan(static_cast<std::size_t>(last.xz.input_bytes()) - kPiece);
        writer.write(marked, true);
        writer.write(text);
        writer.finish();
        EXPECT_EQ(rest, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(last.xz.stream_bytes),
                              stream.end()));
    }
}

}  // namespace
}  // namespace quorb
