#include "container/payload_tail.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>

#include "codec_support/whole_container.hpp"
#include "common/text_bytes.hpp"
#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "fixtures/hostile_fixtures.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

constexpr std::string_view kMarker = "MARKER_OF_THE_TAIL\n";
constexpr std::size_t kPiece = 64 << 10;
constexpr std::size_t kNoLimit = std::size_t{1} << 30;

Bytes text_bytes(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += R"({"index": )" + std::to_string(i) + R"(, "user": "someone"}, )";
    }
    text.resize(size);
    return to_bytes(text);
}

// Random bytes, the marker, then `after`: the shape of a sealed payload.
Bytes payload(std::size_t random, const Bytes& after, unsigned seed = 3) {
    Bytes out = test::random_bytes(random, seed);
    out.insert(out.end(), kMarker.begin(), kMarker.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

void flip(const fs::path& file, std::uint64_t at, std::size_t count) {
    Bytes bytes = read_file(file);
    for (std::size_t i = 0; i < count; ++i) bytes.at(at + i) ^= 0x5a;
    write_file_atomic(file, bytes);
}

// The tail must be the payload's last bytes and hold the marker.
void expect_tail_of(const std::optional<PayloadTail>& tail, const Bytes& data) {
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(tail->payload_length, data.size());
    ASSERT_LE(tail->bytes.size(), data.size());
    EXPECT_TRUE(std::equal(tail->bytes.begin(), tail->bytes.end(),
                           data.end() - static_cast<std::ptrdiff_t>(tail->bytes.size())));
    EXPECT_NE(as_text(tail->bytes).find(kMarker), std::string_view::npos);
}

TEST(PayloadTail, ReadsTheTailOfEveryShapeTheWriterGives) {
    const test::TempDir dir;
    struct Case {
        const char* name;
        Bytes data;
        std::size_t longest_tail;
    };
    const Case cases[] = {
        {"one compressed piece", payload(100, text_bytes(300)), kPiece},
        {"one stored piece", payload(60000, Bytes(10, 'x')), kPiece},
        {"stored pieces, the marker in the last", payload(5 * kPiece + 7, text_bytes(1000)),
         kPiece},
        // The marker's first byte ends piece 3, the rest begins piece 4.
        {"the marker across two pieces", payload(4 * kPiece - 1, test::random_bytes(50000, 4)),
         2 * kPiece},
        {"a compressed run over many pieces", payload(3 * kPiece + 5, text_bytes(900'000)),
         15 * kPiece},
        // Unmarked random bytes after the marker are stored: the marker lies beyond the
        // first window read from the end.
        {"the marker far from the end", payload(kPiece, test::random_bytes(700'000, 5)),
         12 * kPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save_binary_as_png(c.data, dir / "c.png", "bin");
        const auto tail = read_payload_tail(dir / "c.png", kMarker, kNoLimit);
        expect_tail_of(tail, c.data);
        if (tail) EXPECT_LE(tail->bytes.size(), c.longest_tail);
        EXPECT_EQ(tail->record, read_png_metadata(dir / "c.png"));
    }
}

TEST(PayloadTail, GivesUpWhereTheWholeReadingMustDecide) {
    const test::TempDir dir;
    const Bytes data = payload(3 * kPiece, text_bytes(2000));
    save_binary_as_png(data, dir / "c.png", "bin");
    ASSERT_TRUE(read_payload_tail(dir / "c.png", kMarker, kNoLimit));
    // No marker; a tail longer than allowed.
    EXPECT_FALSE(read_payload_tail(dir / "c.png", "NOT THERE", kNoLimit));
    EXPECT_FALSE(read_payload_tail(dir / "c.png", kMarker, 1000));

    // The same pixels and record in a compressed PNG of another writer.
    const ProtectedData read = load_protected_data_from_png(dir / "c.png");
    const ImageSize size = image_size_for(read.protected_bytes.size());
    Bytes pixels = read.protected_bytes;
    pixels.resize(std::size_t{3} * size.width * size.height);
    test::write_png(dir / "other.png", pixels, size.width, size.height, test::PngKind::Rgb,
                    {{"Halvaren", to_stored_json(read.record.stored())}});
    std::ostringstream out;
    EXPECT_EQ(load_binary_from_png(dir / "other.png", out).data, data);
    EXPECT_FALSE(read_payload_tail(dir / "other.png", kMarker, kNoLimit));

    // Streams made to mislead a reader: a footer claiming a huge index, and a stream of
    // many blocks that expands to a gigabyte.
    test::write_stream_container(dir / "lying.png", test::xz_header_and_lying_footer(16ull << 30),
                                 "Halvaren PNG v3");
    EXPECT_FALSE(read_payload_tail(dir / "lying.png", kMarker, kNoLimit));
    test::write_stream_container(dir / "bomb.png",
                                 test::xz_stream_of_blocks({{Bytes(2u << 20, 0), 512}}),
                                 "Halvaren PNG v3");
    EXPECT_FALSE(read_payload_tail(dir / "bomb.png", kMarker, kNoLimit));

    // The record twice ahead of the image data, which every reader refuses as ambiguous.
    Bytes two = test::file_bytes(dir / "c.png");
    const std::string text =
        "Halvaren" + std::string(1, '\0') + to_stored_json(read.record.stored());
    Bytes chunk;
    for (const int shift : {24, 16, 8, 0})
        chunk.push_back(static_cast<std::uint8_t>(text.size() >> shift));
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
    chunk.insert(chunk.end(), text.begin(), text.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, chunk.size() - 4));
    for (const int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    two.insert(two.begin() + 8 + 25, chunk.begin(), chunk.end());  // behind IHDR
    write_file_atomic(dir / "two.png", two);
    EXPECT_FALSE(read_payload_tail(dir / "two.png", kMarker, kNoLimit));

    // A file that is no PNG at all, and one that is missing.
    write_file_atomic(dir / "text.png", to_bytes("not an image"));
    EXPECT_FALSE(read_payload_tail(dir / "text.png", kMarker, kNoLimit));
    EXPECT_FALSE(read_payload_tail(dir / "missing.png", kMarker, kNoLimit));
}

// The tail's codewords are checked by their parity: repaired where they can be, given up
// where they cannot. Damage before the tail is not read at all.
TEST(PayloadTail, ChecksOnlyTheTailsCodewords) {
    const test::TempDir dir;
    const Bytes data = payload(40 * kPiece, text_bytes(3000));
    const fs::path file = dir / "c.png";
    save_binary_as_png(data, file, "bin");
    const std::uint64_t size = fs::file_size(file);

    flip(file, size / 3, 60);  // far beyond the parity, in the random bytes
    std::ostringstream out;
    EXPECT_ANY_THROW(load_binary_from_png(file, out));
    expect_tail_of(read_payload_tail(file, kMarker, kNoLimit), data);

    // Within the last 256 KiB of the stream, which is read first; before the image's
    // fill pixels.
    flip(file, size - 20000, 4);  // within one codeword's reach
    const auto repaired = read_payload_tail(file, kMarker, kNoLimit);
    expect_tail_of(repaired, data);
    if (repaired) EXPECT_GE(repaired->corrected_blocks, 1u);

    flip(file, size - 30000, 60);
    EXPECT_FALSE(read_payload_tail(file, kMarker, kNoLimit));
}

}  // namespace
}  // namespace quorb
