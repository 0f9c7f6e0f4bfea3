/*
 * Exercises the PNG container end to end: bytes are compressed to an xz stream, given Reed-Solomon
 * parity, laid out as RGB pixels and described by a JSON record in a text chunk, then read back
 * and compared. Some tests go through save_binary_as_png; others build the pixels and record by
 * hand with write_container, to get older versions, odd records or late text chunks that the
 * writer does not produce. Loading reports warnings to a stream the caller passes, so the tests
 * check that stream as well as the data. Failures are compared by message or by ErrorKind, and
 * files live in a TempDir local to the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_parity.hpp"
#include "codec_support/whole_xz.hpp"
#include "common/error_kind_of.hpp"
#include "common/process_limits.hpp"
#include "common/text_bytes.hpp"
#include "container/container_layout.hpp"
#include "container/container_record.hpp"
#include "container/parity/reed_solomon.hpp"
#include "container/png/png_reader.hpp"
#include "container/xz/xz_codec.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

using test::PngKind;
using test::TempDir;

// Compared as text, so key order and spacing count as well as the values. The sizes follow from
// each other: 32 stream bytes plus 32 of parity make 64, which need 22 pixels at three bytes each,
// and those fit a 5 x 5 image.
const char* kEmptyRecord =
    R"({"compressed_length": 32, "protected_length": 64, "text_metadata": "", )"
    R"("encoder": "Halvaren PNG v3", "width": 5, "height": 5, "ecc_bytes": 32, )"
    R"("original_sha256": "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", )"
    R"("compressed_sha256": "0040f94d11d0039505328a90b2ff48968db873e9e7967307631bf40ef5679275"})";

// Gives the message of the Error that the call throws, or a marker text if it returns. An
// exception of another type passes through and fails the test.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// Lists the chunk types of a PNG file in order.
std::vector<std::string> chunk_types(const fs::path& path) {
    const Bytes file = read_file(path);
    std::vector<std::string> types;
    // Starts behind the 8-byte PNG signature. The condition keeps the length and type fields
    // inside the file; the chunk's data is skipped without being looked at.
    for (std::size_t pos = 8; pos + 8 <= file.size();) {
        // The length is big-endian. The top byte is widened first, since shifting it by 24 as an
        // int could overflow.
        const std::size_t length = (std::size_t{file[pos]} << 24) | (file[pos + 1] << 16) |
                                   (file[pos + 2] << 8) | file[pos + 3];
        types.emplace_back(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
        // Length, type and CRC take 4 bytes each, and the length field counts the data alone.
        pos += 12 + length;
    }
    return types;
}

// A container of any version: the given protected bytes as pixels and a record text.
void write_container(const fs::path& path, const Bytes& protected_bytes, const std::string& record,
                     bool record_after_image = false) {
    // The image may have room for more than the given bytes; the rest of the pixels stay zero. The
    // bytes go in as they are, so a caller that wants parity must add it first.
    const ImageSize size = image_size_for(protected_bytes.size());
    Bytes pixels(std::size_t{size.width} * size.height * 3, 0);
    std::copy(protected_bytes.begin(), protected_bytes.end(), pixels.begin());
    test::write_png(path, pixels, size.width, size.height, PngKind::Rgb,
                    {{"Halvaren", record, record_after_image}});
}

TEST(PngEncoder, EmptyInputGivesTheFixedRecordStreamAndParity) {
    TempDir dir;
    const Json record = save_binary_as_png({}, dir / "empty.png");
    EXPECT_EQ(to_record_line(record), kEmptyRecord);
    EXPECT_EQ(to_record_line(read_png_metadata(dir / "empty.png")), kEmptyRecord);
    EXPECT_EQ(chunk_types(dir / "empty.png"),
              (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));

    const ProtectedData loaded = load_protected_data_from_png(dir / "empty.png");
    // The first row is the 32-byte xz stream of an empty input, the next two are its 32 parity
    // bytes.
    EXPECT_EQ(to_hex(loaded.protected_bytes),
              "fd377a585a000004e6d6b446000000001cdf44211fb6f37d010000000004595a"
              "25a1b0ea4d4595be333f6e39a5b92d2497121799"
              "2b5bc36430a1065654825cd7");
    const DecodedPng image = read_png_rgb(dir / "empty.png", "Halvaren");
    EXPECT_EQ(image.width, 5u);
    EXPECT_EQ(image.height, 5u);
    // A 5 x 5 image holds 75 bytes, so 11 bytes of padding follow the 64 protected ones.
    EXPECT_TRUE(
        std::all_of(image.rgb.begin() + 64, image.rgb.end(), [](auto b) { return b == 0; }));

    std::ostringstream out;
    const LoadedContainer full = load_binary_from_png(dir / "empty.png", out);
    EXPECT_TRUE(full.data.empty());
    EXPECT_EQ(to_record_line(full.record), kEmptyRecord);
    EXPECT_EQ(out.str(), "");
}

// Pins the size arithmetic around codeword limits. A full codeword is 223 data bytes and 32 of
// parity, so 224 bytes need a second, short one: 255 + 1 + 32 = 288. In these rows the width is
// the square root of the pixel count rounded up, and the height is the pixels divided by that
// width, rounded up: 170 pixels give 14, then 13.
TEST(PngEncoder, SizeTable) {
    struct Row {
        std::size_t compressed, protected_bytes, pixels, width, height;
    };
    for (const Row& row : {Row{32, 64, 22, 5, 5}, Row{223, 255, 85, 10, 9},
                           Row{224, 288, 96, 10, 10}, Row{446, 510, 170, 14, 13},
                           Row{1000, 1160, 387, 20, 20}, Row{1000000, 1143520, 381174, 618, 617}}) {
        EXPECT_EQ(rs::protected_length(row.compressed), row.protected_bytes);
        const ImageSize size = image_size_for(row.protected_bytes);
        EXPECT_EQ((row.protected_bytes + 2) / 3, row.pixels);
        EXPECT_EQ(size.width, row.width) << row.compressed;
        EXPECT_EQ(size.height, row.height) << row.compressed;
    }
    // Blocks cut on reading: 1160 bytes are four full codewords and one of 140.
    EXPECT_EQ(rs::data_length(1160), 1000u);
    // The short second codeword has 33 bytes, of which 32 are parity, leaving 223 + 1.
    EXPECT_EQ(rs::data_length(288), 224u);
}

TEST(PngEncoder, RoundTripsOfSeveralSizesAndTexts) {
    TempDir dir;
    const std::pair<std::size_t, std::string> cases[] = {
        {1, "txt"}, {1000, ""}, {70000, "日本語"}, {3u << 20, "Ä"}, {500000, "a\"b\\c\n"}};
    for (const auto& [size, text] : cases) {
        Bytes data = test::random_bytes(size, static_cast<unsigned>(size));
        // Makes this input a long compressible run followed by random bytes, so that both sorts of
        // content meet in one stream.
        if (size == 500000) std::fill(data.begin(), data.begin() + 400000, 'z');
        // The same path serves each case, so from the second one on the save also has to replace
        // an existing file.
        const fs::path path = dir / "c.png";
        const Json written = save_binary_as_png(data, path, text);
        EXPECT_EQ(written["text_metadata"], text);
        std::ostringstream out;
        const LoadedContainer loaded = load_binary_from_png(path, out);
        EXPECT_EQ(loaded.data, data) << size;
        EXPECT_EQ(loaded.record, written);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(read_png_metadata(path), written);
        const auto types = chunk_types(path);
        // iTXt only for text beyond U+00FF.
        EXPECT_EQ(types[1], text == "日本語" ? "iTXt" : "tEXt");
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
    }
}

// 60 + 32 = 92 protected bytes take 31 pixels, which a 6 x 6 image holds.
TEST(PngEncoder, OneByteInputGivesTheDocumentedSizes) {
    TempDir dir;
    const Json record = save_binary_as_png(as_bytes("q"), dir / "one.png");
    EXPECT_EQ(record["compressed_length"], 60);
    EXPECT_EQ(record["protected_length"], 92);
    EXPECT_EQ(record["width"], 6);
    EXPECT_EQ(record["height"], 6);
}

TEST(PngEncoder, ResavedImagesReadBackOrFailWithTheEccMessage) {
    TempDir dir;
    const Bytes data = test::random_bytes(20000, 9);
    save_binary_as_png(data, dir / "orig.png", "bin");
    const DecodedPng image = read_png_rgb(dir / "orig.png", "Halvaren");
    const std::string record = *image.text;
    // These kinds change the file's layout, sample depth or channels but keep the 8-bit colour
    // values, so the pixel bytes come back exact.
    for (PngKind kind : {PngKind::Rgba, PngKind::Rgb16, PngKind::InterlacedRgb}) {
        test::write_png(dir / "copy.png", image.rgb, image.width, image.height, kind,
                        {{"Halvaren", record}});
        std::ostringstream out;
        EXPECT_EQ(load_binary_from_png(dir / "copy.png", out).data, data);
    }
    // Grey keeps one sample a pixel where the container needs three different bytes, which is far
    // more damage than the parity can correct.
    test::write_png(dir / "grey.png", image.rgb, image.width, image.height, PngKind::Grey,
                    {{"Halvaren", record}});
    std::ostringstream out;
    EXPECT_EQ(error_of([&] { load_binary_from_png(dir / "grey.png", out); }),
              "ECCで復元できないほど破損しています");
}

// Twelve pixels in three colours, with red at 0, 100 and 200. The reader must expand the palette
// indices and drop the transparency, giving back three bytes a pixel.
TEST(PngEncoder, PaletteWithTransparencyReadsAsRgb) {
    TempDir dir;
    Bytes rgb;
    for (int i = 0; i < 12; ++i) {
        const std::uint8_t colour[3] = {static_cast<std::uint8_t>(i % 3 * 100), 7, 200};
        rgb.insert(rgb.end(), colour, colour + 3);
    }
    test::write_png(dir / "p.png", rgb, 4, 3, PngKind::Palette, {{"Halvaren", "{}"}});
    const DecodedPng image = read_png_rgb(dir / "p.png", "Halvaren");
    EXPECT_EQ(image.rgb, rgb);
}

TEST(PngEncoder, DamagedFileBytesAreRepairedByTheParity) {
    TempDir dir;
    const Bytes data = test::random_bytes(5000, 4);
    save_binary_as_png(data, dir / "c.png");
    Bytes file = read_file(dir / "c.png");
    // Stored deflate keeps the pixel bytes as they are: the stream's magic is visible.
    const Bytes magic = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00};
    auto at = std::search(file.begin(), file.end(), magic.begin(), magic.end());
    // Without a match the writes below would go past the end of the file's bytes. A match also
    // shows that the row holds the plain pixel values, not differences from their neighbours.
    ASSERT_NE(at, file.end());
    // Changes 16 bytes at offsets 1 to 46, all in the first codeword. That is the most its 32
    // parity bytes can correct, as each wrong byte costs two of them.
    for (int i = 0; i < 16; ++i) at[i * 3 + 1] ^= 0xff;  // chunk CRC and Adler-32 now wrong
    write_file_atomic(dir / "c.png", file);
    std::ostringstream out;
    EXPECT_EQ(load_binary_from_png(dir / "c.png", out).data, data);
}

TEST(PngEncoder, TextAfterImageIsSeenByPixelReadersOnly) {
    TempDir dir;
    const Bytes data = to_bytes("hello");
    const Bytes stream = xz_compress(data);
    // Holds just the two fields this load needs; there are no digests to compare.
    Json record = Json::object();
    record["protected_length"] = rs::protected_length(stream.size());
    record["encoder"] = "Halvaren PNG v3";
    write_container(dir / "late.png", add_ecc(stream), to_record_line(record), true);
    std::ostringstream out;
    EXPECT_EQ(load_binary_from_png(dir / "late.png", out).data, data);
    // The metadata reader does not look behind the image data, so a record there counts as
    // missing, while the loader, which decodes the whole image, has met it by the end.
    EXPECT_EQ(error_of([&] { read_png_metadata(dir / "late.png"); }),
              "PNGメタデータが見つかりません");
}

// The record is found by walking the chunks' headers: none of a large image's data is read
// for it, which for a container of gigabytes not in the system's cache would take seconds.
TEST(PngEncoder, TheRecordIsReadWithoutTheImageData) {
    if (!test::bytes_read_so_far()) {
        GTEST_SKIP() << "this system does not count the bytes a process reads";
    }
    TempDir dir;
    constexpr unsigned kWidth = 2048, kHeight = 1024;  // 6 MiB of pixels, in 8 KiB chunks
    // Random pixels hardly compress, so the file stays near 6 MiB and reading its image data would
    // clearly exceed the limit below.
    test::write_png(dir / "large.png", test::random_bytes(kWidth * kHeight * 3, 3), kWidth, kHeight,
                    PngKind::Rgb, {{"Halvaren", R"({"encoder": "Halvaren PNG v3"})"}});
    const std::uint64_t before = *test::bytes_read_so_far();
    EXPECT_EQ(read_png_metadata(dir / "large.png")["encoder"], "Halvaren PNG v3");
    // The counter covers the whole process, hence the difference of two readings. 64 KiB leaves
    // room for buffered reads and is about a hundredth of the file.
    EXPECT_LT(*test::bytes_read_so_far() - before, std::uint64_t{64} << 10);
}

// These versions have no parity: the pixels hold the compressed stream itself, and
// protected_length is simply its size. Each tag is tried with both an xz stream and the older
// LZMA-alone format.
TEST(PngEncoder, ReadsVersionsOneAndTwoAndLzmaAlone) {
    TempDir dir;
    const Bytes data = test::random_bytes(3000, 5);
    for (const char* tag : {"Halvaren PNG", "Halvaren PNG v2"}) {
        for (const Bytes& stream : {xz_compress(data), test::lzma_alone_compress(data)}) {
            Json record = Json::object();
            record["protected_length"] = stream.size();
            record["encoder"] = tag;
            record["compressed_sha256"] = sha256_hex(stream);
            write_container(dir / "old.png", stream, to_record_line(record));
            std::ostringstream out;
            EXPECT_EQ(load_binary_from_png(dir / "old.png", out).data, data) << tag;
            EXPECT_EQ(out.str(), "");
        }
    }
}

TEST(PngEncoder, EncoderTagsAndDigestWarning) {
    TempDir dir;
    const Bytes data = to_bytes("payload");
    const Bytes stream = xz_compress(data);
    const Bytes protected_bytes = add_ecc(stream);
    // The pixels are the same in each call, so a different outcome can come only from the record.
    auto write_with = [&](const Json& record) {
        write_container(dir / "t.png", protected_bytes, to_record_line(record));
    };
    Json record = Json::object();
    record["protected_length"] = protected_bytes.size();
    std::ostringstream out;

    write_with(record);
    // With no encoder field the message ends in an empty name.
    EXPECT_EQ(error_of([&] { load_binary_from_png(dir / "t.png", out); }), "未対応のencoderです: ");
    record["encoder"] = "Halvaren PNG v4";
    write_with(record);
    EXPECT_EQ(error_of([&] { load_binary_from_png(dir / "t.png", out); }),
              "未対応のencoderです: Halvaren PNG v4");

    record["encoder"] = "Halvaren PNG v3";
    record["compressed_sha256"] = std::string(64, '0');
    write_with(record);
    // A wrong digest of the compressed data is only a warning; the load still returns the payload.
    // The exact comparison of the stream also shows that the two refused loads before it wrote
    // nothing.
    EXPECT_EQ(load_binary_from_png(dir / "t.png", out).data, data);
    EXPECT_EQ(out.str(), "Warning: 圧縮データSHA256不一致\n");

    // An empty digest turns the comparison off.
    out.str("");
    record["compressed_sha256"] = "";
    write_with(record);
    EXPECT_EQ(load_binary_from_png(dir / "t.png", out).data, data);
    EXPECT_EQ(out.str(), "");
}

// The claimed length is cut to what the image holds, so the result includes the two padding bytes
// behind "abcd".
TEST(PngEncoder, ProtectedLengthBeyondThePixelsTakesThemAll) {
    TempDir dir;
    write_container(dir / "p.png", to_bytes("abcd"), R"({"protected_length": 100000})");
    EXPECT_EQ(load_protected_data_from_png(dir / "p.png").protected_bytes.size(),
              2u * 3);  // a 2 x 1 image
}

TEST(PngEncoder, BadInputIsAClearError) {
    TempDir dir;
    save_binary_as_png(test::random_bytes(40000, 3), dir / "good.png");
    const Bytes good = read_file(dir / "good.png");
    std::ostringstream out;
    auto load = [&](const fs::path& path) {
        return error_of([&] { load_binary_from_png(path, out); });
    };

    EXPECT_EQ(test::error_kind_of([&] { load_binary_from_png(dir / "missing.png", out); }),
              ErrorKind::file_access);
    // The cuts fall in the signature, in the header of the chunk after IHDR and further on; at 0,
    // 5 and 40 bytes the record is not there yet, so reading the metadata must fail too.
    for (std::size_t cut : {0u, 5u, 40u, 200u, 1000u, 30000u}) {
        write_file_atomic(dir / "cut.png", ByteView(good.data(), std::min(cut, good.size())));
        EXPECT_NE(load(dir / "cut.png"), "<no error>") << cut;
        // The record stands before the image data; cuts behind it leave it readable.
        if (cut < 200) {
            EXPECT_NE(error_of([&] { read_png_metadata(dir / "cut.png"); }), "<no error>") << cut;
        }
    }
    write_file_atomic(dir / "noise.png", test::random_bytes(5000, 8));
    const std::string not_png =
        "Cannot read '" + (dir / "noise.png").string() + "': the file is not a PNG image";
    EXPECT_EQ(load(dir / "noise.png"), not_png);
    EXPECT_EQ(error_of([&] { read_png_metadata(dir / "noise.png"); }), not_png);

    // A header promising 2^31-1 x 2^31-1 pixels is refused before any allocation.
    Bytes huge(good.begin(), good.begin() + 33);
    // The first 33 bytes are the signature (8) and the whole IHDR chunk (25). Width and height are
    // big-endian at offsets 16 and 20, so 0x7f goes first in each and 0xff into the other three
    // bytes.
    for (int i = 16; i < 24; ++i) huge[i] = (i % 4 == 0) ? 0x7f : 0xff;
    const std::uint32_t crc = 0;  // the reader ignores chunk checksums
    std::copy_n(reinterpret_cast<const std::uint8_t*>(&crc), 4, huge.begin() + 29);
    huge.insert(huge.end(), good.begin() + 33, good.end());
    write_file_atomic(dir / "huge.png", huge);
    EXPECT_EQ(load(dir / "huge.png"), "PNG image dimensions are too large for the file size");

    // A text chunk whose length field claims 1 GiB in a tiny file is refused before
    // libpng would allocate that much for it.
    Bytes overlong(good.begin(), good.begin() + 33);
    // The length field reads 0x40000059, 1 GiB and 89 bytes, in a file of 208 bytes.
    const std::uint8_t ztxt_header[] = {0x40, 0x00, 0x00, 0x59, 'z', 'T', 'X', 't'};
    overlong.insert(overlong.end(), std::begin(ztxt_header), std::end(ztxt_header));
    overlong.insert(overlong.end(), good.begin() + 33, good.begin() + 200);
    write_file_atomic(dir / "overlong.png", overlong);
    const std::string truncated =
        "Cannot read '" + (dir / "overlong.png").string() + "': PNG file is truncated";
    EXPECT_EQ(load(dir / "overlong.png"), truncated);
    EXPECT_EQ(error_of([&] { read_png_metadata(dir / "overlong.png"); }), truncated);

    test::write_png(dir / "plain.png", Bytes(12, 0), 2, 2, PngKind::Rgb, {});
    EXPECT_EQ(load(dir / "plain.png"), "PNGメタデータが見つかりません");
    EXPECT_EQ(test::error_kind_of([&] { load_binary_from_png(dir / "plain.png", out); }),
              ErrorKind::not_a_container);
    EXPECT_EQ(error_of([&] { read_png_metadata(dir / "plain.png"); }),
              "PNGメタデータが見つかりません");

    // The metadata reader returns whatever JSON it finds; the check for an object belongs to the
    // loader.
    write_container(dir / "r.png", Bytes(12, 0), "[1, 2]");
    EXPECT_EQ(load(dir / "r.png"), "PNG metadata is not a JSON object");
    EXPECT_EQ(read_png_metadata(dir / "r.png"), Json::parse("[1, 2]"));
    write_container(dir / "r.png", Bytes(12, 0), R"({"encoder": "Halvaren PNG v3"})");
    // A missing field is reported by its quoted name alone, unlike a field with a bad value,
    // tested next.
    EXPECT_EQ(load(dir / "r.png"), "'protected_length'");
    for (const char* bad : {"-5", "\"64\"", "1.5", "null"}) {
        write_container(dir / "r.png", Bytes(12, 0),
                        std::string(R"({"protected_length": )") + bad + "}");
        EXPECT_NE(load(dir / "r.png").find("'protected_length' is not a non-negative integer"),
                  std::string::npos)
            << bad;
    }
    write_container(dir / "r.png", Bytes(12, 0), "{not json");
    EXPECT_NE(load(dir / "r.png").find("parse error"), std::string::npos);
}

TEST(PngEncoder, CallsFromSeveralThreadsAtOnce) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value because it changes while the threads run. Each
        // thread has its own data and file, and only the atomic counter is written by several.
        threads.emplace_back([&, t] {
            const Bytes data = test::random_bytes(30000 + 1000 * t, t);
            const fs::path path = dir / ("t" + std::to_string(t) + ".png");
            save_binary_as_png(data, path);
            // Damage every codeword so that each thread runs the full decoder too.
            ProtectedData loaded = load_protected_data_from_png(path);
            // One wrong byte in each 255-byte codeword, well within the 16 that can be corrected.
            // The change is in memory only, so the load from the file below still sees an intact
            // container.
            for (std::size_t pos = 0; pos < loaded.protected_bytes.size(); pos += 255) {
                loaded.protected_bytes[pos] ^= 0x77;
            }
            std::ostringstream out;
            if (load_binary_from_png(path, out).data == data &&
                xz_decompress(recover_ecc(loaded.protected_bytes)) == data) {
                ++good;
            }
        });
    }
    // All threads must end before the counter is read and before the folder they write to is
    // removed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 4);
}

TEST(PngEncoder, FailedWriteLeavesTheTargetAlone) {
    TempDir dir;
    EXPECT_EQ(
        test::error_kind_of([&] { save_binary_as_png(to_bytes("x"), dir / "no" / "such.png"); }),
        ErrorKind::local_output);
    save_binary_as_png(to_bytes("old"), dir / "c.png");
    // The target is the folder itself, which a file cannot replace.
    EXPECT_NE(error_of([&] { save_binary_as_png(to_bytes("x"), dir.path()); }), "<no error>");
    std::ostringstream out;
    EXPECT_EQ(load_binary_from_png(dir / "c.png", out).data, to_bytes("old"));
    // The old container is the folder's one entry, so the failed writes left no temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorb
