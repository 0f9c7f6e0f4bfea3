// The codec's readers on crafted input: lengths that would wrap, streams that expand
// to gigabytes, images whose header promises more than the file holds, and two records.
#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_xz.hpp"
#include "common/process_limits.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "container/container_record.hpp"
#include "container/verify_png.hpp"
#include "container/xz/xz_codec.hpp"
#include "fixtures/hostile_fixtures.hpp"
#include "shadow_memory.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// The message of the error `read` throws; a failure when it throws none.
template <class Read>
std::string error_of(Read read) {
    try {
        read();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(HostileInput, XzTailThatWouldWrapIsNotRead) {
    // Every stream shorter than the smallest complete one, and header + footer claiming
    // any index size: refused by the decompressor, never read out of bounds.
    const Bytes empty = xz_compress({});
    for (std::size_t size = 0; size < empty.size(); ++size) {
        EXPECT_THROW(xz_decompress(ByteView(empty.data(), size)), Error) << size;
    }
    for (const std::uint64_t claimed : {std::uint64_t{4}, std::uint64_t{12}, std::uint64_t{1} << 20,
                                        std::uint64_t{LZMA_BACKWARD_SIZE_MAX}}) {
        const Bytes lying = test::xz_header_and_lying_footer(claimed);
        ASSERT_EQ(lying.size(), 24u);
        EXPECT_THROW(xz_decompress(lying), Error) << claimed;
        // A complete stream whose footer lies about its index.
        Bytes stream = xz_compress(as_bytes("hello"));
        std::copy(lying.end() - LZMA_STREAM_HEADER_SIZE, lying.end(),
                  stream.end() - LZMA_STREAM_HEADER_SIZE);
        EXPECT_THROW(xz_decompress(stream), Error) << claimed;
    }
}

TEST(HostileInput, DecompressionStopsAtItsLimit) {
    const Bytes stream = test::xz_stream_of_blocks({{Bytes(1000, 0), 3}});
    Bytes no_tail = stream;
    no_tail.insert(no_tail.end(), 12, 0);  // stream padding after the stream
    // The reader hands the decoder a batch at a time: the limit holds across calls.
    for (const Bytes& s : {stream, no_tail}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, s.size()}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(xz_decompress(s, 3000, piece), Bytes(3000, 0));
            EXPECT_EQ(
                error_of([&] { xz_decompress(s, 2999, piece); }),
                "The compressed data expands to more than 2999 bytes, more than its size allows");
        }
    }
    EXPECT_EQ(max_data_length(1000), 1000 + MAX_EXPANSION_BYTES);
}

TEST(HostileInput, FullReadRefusesDataBeyondTheExpansionAllowance) {
    test::TempDir dir;
    const std::size_t blocks = MAX_EXPANSION_BYTES / (1u << 20) + 1;
    Bytes zeros = test::xz_stream_of_blocks({{Bytes(1u << 20, 0), blocks}});
    // Stream padding hides the tail that tells the size: refused while decoding.
    zeros.insert(zeros.end(), 12, 0);
    test::write_stream_container(dir / "bomb.png", zeros, "Halvaren PNG");
    std::ostringstream out;
    EXPECT_NE(error_of([&] {
                  load_binary_from_png(dir / "bomb.png", out);
              }).find("The compressed data expands to more than"),
              std::string::npos);
    // Exactly the allowance is still read.
    const Bytes fits = test::xz_stream_of_blocks({{Bytes(1u << 20, 0), blocks - 1}});
    test::write_stream_container(dir / "fits.png", fits, "Halvaren PNG");
    EXPECT_EQ(load_binary_from_png(dir / "fits.png", out).data.size(), MAX_EXPANSION_BYTES);
}

TEST(HostileInput, ImageLargerThanItsFileIsRefusedBeforeDecoding) {
    test::TempDir dir;
    const std::string record = R"({"protected_length": 3, "encoder": "Halvaren PNG"})";
    struct Case {
        std::uint32_t width, height;
        int depth, colour;
    };
    // The first would wrap (8w + 1)h in 64 bits; the last is a 1-bit image whose 8-bit RGB
    // form, not its raw data, is out of proportion.
    for (const Case c : {Case{1073753408, 2147460480, 16, 6}, Case{0x7fffffff, 0x7fffffff, 16, 6},
                         Case{0x7fffffff, 1, 8, 2}, Case{8192, 1000, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        test::write_png_claiming_size(dir / "big.png", c.width, c.height, c.depth, c.colour,
                                      record);
        EXPECT_EQ(error_of([&] { load_protected_data_from_png(dir / "big.png"); }),
                  "PNG image dimensions are too large for the file size");
        // The record alone is still readable: no pixel is decoded for it.
        EXPECT_EQ(read_png_metadata(dir / "big.png")["encoder"], "Halvaren PNG");
    }
}

TEST(HostileInput, EveryReaderRefusesTwoRecords) {
    test::TempDir dir;
    const Bytes stream = xz_compress(as_bytes("x"));
    for (const bool second_after_image : {false, true}) {
        SCOPED_TRACE(second_after_image ? "second after the image" : "both before the image");
        test::write_stream_container(
            dir / "two.png", stream, "Halvaren PNG v3", {},
            {{"Halvaren", R"({"protected_length": 0})", second_after_image}});
        const std::string refusal =
            "PNG file holds more than one text chunk \"Halvaren\"; which one is the record is "
            "ambiguous";
        std::ostringstream out;
        EXPECT_EQ(error_of([&] { read_png_metadata(dir / "two.png"); }), refusal);
        EXPECT_EQ(error_of([&] { load_protected_data_from_png(dir / "two.png"); }), refusal);
        EXPECT_EQ(error_of([&] { load_binary_from_png(dir / "two.png", out); }), refusal);
    }
    // Other keywords, and the keyword as a prefix of another, are not records.
    test::write_stream_container(dir / "one.png", stream, "Halvaren PNG v3", {},
                                 {{"Comment", "x"}, {"HalvarenX", "{}"}});
    std::ostringstream out;
    EXPECT_EQ(load_binary_from_png(dir / "one.png", out).data, to_bytes("x"));
}

TEST(HostileInput, ContainerTextsInMessagesAreEscaped) {
    test::TempDir dir;
    const Bytes stream = xz_compress(as_bytes("x"));
    test::write_stream_container(dir / "tag.png", stream, "Halvaren PNG v3", [](Json& r) {
        // The fixture writes each byte as one Latin-1 character: c2 9b reads as Â and U+009B.
        r["encoder"] = "v9\x1b]0;pwned\x07\xc2\x9b";
    });
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { load_binary_from_png(dir / "tag.png", out); }),
              "未対応のencoderです: v9\\x1b]0;pwned\\x07Â\\x9b");

    test::write_stream_container(dir / "digest.png", stream, "Halvaren PNG v3",
                                 [](Json& r) { r["compressed_sha256"] = "\x1b[2J\n"; });
    EXPECT_TRUE(verify_png_container(dir / "digest.png", out));
    EXPECT_NE(out.str().find("Stored : \\x1b[2J\\n\n"), std::string::npos) << out.str();
}

#ifndef QUORB_SHADOW_MEMORY
constexpr const char* kNoAddressSpaceLimit =
    "this system cannot limit the address space of a process, which this test needs";

// Reads `png` with 32 MiB of address space to spare and ends the process: 0 when the
// read failed with the error naming the file, 1 when it did not fail, 2 otherwise.
[[noreturn]] void read_short_of_memory(const std::filesystem::path& png) {
    if (!test::limit_address_space(32u << 20)) std::_Exit(2);
    try {
        std::ostringstream out;
        load_binary_from_png(png, out);
    } catch (const Error& e) {
        std::_Exit(
            e.what() == "Cannot read '" + png.string() + "': there is not enough memory" ? 0 : 2);
    }
    std::_Exit(1);
}

// Every reader on `png` with 64 MiB of address space to spare, then the end of the
// process: 0 when each refused it with `message` before setting memory aside for its rows.
[[noreturn]] void refuse_within_64_mib(const std::filesystem::path& png,
                                       const std::string& message) {
    if (!test::limit_address_space(64u << 20)) std::_Exit(1);
    std::ostringstream report;
    const std::string whole = error_of([&] { load_binary_from_png(png, report); });
    const std::string protected_data = error_of([&] { load_protected_data_from_png(png); });
    const bool checked = !verify_png_container(png, report);
    const bool refused = whole == message && protected_data == message && checked &&
                         report.str().ends_with("[FATAL] Verification failed: " + message + "\n");
    if (!refused)
        std::fprintf(stderr, "%s\n%s\n%s", whole.c_str(), protected_data.c_str(),
                     report.str().c_str());
    std::_Exit(refused ? 0 : 1);
}

// A few hundred KiB declaring one row of 100 million pixels, with a record that matches
// it: the row alone would take 300 MB, libpng's own row buffers as much again. A
// container's image is near-square, so this shape is refused before any row is set aside,
// in the row-by-row reading and in the whole-image one an interlaced image takes.
TEST(HostileInput, OneVeryWideRowIsRefusedBeforeItsRowIsAllocated) {
    if (!test::can_limit_address_space()) GTEST_SKIP() << kNoAddressSpaceLimit;
    test::TempDir dir;
    const std::string record =
        R"({"compressed_length": 262745098, "protected_length": 300000000, "encoder": )"
        R"("Halvaren PNG v3", "width": 100000000, "height": 1})";
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        const std::filesystem::path png = dir / "wide.png";
        test::write_black_png(png, 100000000, 1, interlaced, record);
        EXPECT_LT(std::filesystem::file_size(png), 400000u);
        EXPECT_EXIT(refuse_within_64_mib(png, "Cannot read '" + png.string() +
                                                  "': its image of 100000000 x 1 pixels does "
                                                  "not have the shape of a container's image"),
                    ::testing::ExitedWithCode(0), "");
        // Without a record ahead of the image it is no container, and is told so.
        test::write_black_png(png, 100000000, 1, interlaced, "");
        EXPECT_EXIT(refuse_within_64_mib(png, "PNGメタデータが見つかりません"),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST(HostileInput, MemoryExhaustionIsAnErrorNamingTheFile) {
    if (!test::can_limit_address_space()) GTEST_SKIP() << kNoAddressSpaceLimit;
    test::TempDir dir;
    // 60 MiB of data, within the expansion allowance.
    const Bytes zeros = test::xz_stream_of_blocks({{Bytes(2u << 20, 0), 30}});
    const std::filesystem::path png = dir / "zeros.png";
    test::write_stream_container(png, zeros, "Halvaren PNG");
    EXPECT_EXIT(read_short_of_memory(png), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace quorb
