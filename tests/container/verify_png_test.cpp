/*
 * Builds PNG containers in a temporary folder, runs verify_png_container on them and compares both
 * its result and its whole text output. The fixture saves 10000 random bytes to c.png before each
 * test and keeps the record it got back. The tests then write that path again with a changed
 * record, changed pixels or no record. Together they pin one rule: a digest that differs or is
 * absent is only reported and the result stays true, while a payload that cannot be recovered
 * gives false and a single [FATAL] line.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codec_support/whole_container.hpp"
#include "container/container_format.hpp"
#include "container/container_layout.hpp"
#include "container/png/png_reader.hpp"
#include "container/verify_png.hpp"
#include "fixtures/png_fixtures.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

using test::TempDir;

struct Report {
    bool result;
    std::string lines;
};

Report verify(const std::filesystem::path& path) {
    std::ostringstream out;
    const bool result = verify_png_container(path, out);
    return {result, out.str()};
}

// Rewrites the container's record (pixels kept) after `edit` changed it.
void edit_record(const std::filesystem::path& path, const std::function<void(Json&)>& edit) {
    // The image is held in memory before the write, as the same path is overwritten. This works
    // only on a container that still has its record.
    const DecodedPng image = read_png_rgb(path, "Halvaren");
    Json record = parse_json(*image.text);
    edit(record);
    test::write_png(path, image.rgb, image.width, image.height, test::PngKind::Rgb,
                    {{"Halvaren", to_record_line(record)}});
}

class VerifyPng : public ::testing::Test {
  protected:
    void SetUp() override { record = save_binary_as_png(data, path); }
    // Must stay above path, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempDir dir;
    std::filesystem::path path = dir / "c.png";
    Bytes data = test::random_bytes(10000, 2);
    Json record;
};

TEST_F(VerifyPng, IntactContainer) {
    const Report r = verify(path);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              "=== VERIFY RESULT ===\n[OK] Payload SHA256 matches.\n"
              "[OK] Compressed SHA256 matches.\nVerification completed.\n");
}

TEST_F(VerifyPng, AlteredCompressedDigest) {
    // As long as a real SHA-256 in hex, so just the value is wrong.
    const std::string altered(64, 'a');
    edit_record(path, [&](Json& r) { r["compressed_sha256"] = altered; });
    const Report r = verify(path);
    EXPECT_TRUE(r.result);
    // This mismatch shows twice: as a warning above the heading and as an [ERROR] below it. The
    // pixels are untouched, so the actual digest is still the one SetUp recorded.
    EXPECT_EQ(r.lines,
              "Warning: 圧縮データSHA256不一致\n=== VERIFY RESULT ===\n"
              "[OK] Payload SHA256 matches.\n[ERROR] Compressed SHA256 mismatch!\n"
              "Stored : " +
                  altered + "\nActual : " + record["compressed_sha256"].get<std::string>() +
                  "\nVerification completed.\n");
}

TEST_F(VerifyPng, AlteredPayloadDigestAndMissingDigests) {
    // A stored value of the wrong length is reported as an ordinary mismatch and printed back as
    // it stands. No warning comes above the heading, unlike for the compressed digest.
    edit_record(path, [](Json& r) { r["original_sha256"] = "abc"; });
    Report r = verify(path);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              "=== VERIFY RESULT ===\n[ERROR] Payload SHA256 mismatch!\nStored : abc\n"
              "Actual : " +
                  sha256_hex(data) +
                  "\n[OK] Compressed SHA256 matches.\nVerification completed.\n");

    // Starts from the record edited above. An absent key and an empty string must give the same
    // kind of warning.
    edit_record(path, [](Json& r) {
        r.erase("original_sha256");
        r["compressed_sha256"] = "";
    });
    r = verify(path);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              "=== VERIFY RESULT ===\n[WARNING] original_sha256 not found.\n"
              "[WARNING] compressed_sha256 not found.\nVerification completed.\n");
}

TEST_F(VerifyPng, FailuresGiveOneFatalLine) {
    // Parity damage beyond repair: 17 bytes in the first codeword.
    const DecodedPng image = read_png_rgb(path, "Halvaren");
    Bytes pixels = image.rgb;
    // Touches offsets 0, 7, 14 and so on up to 112. XOR with a nonzero value changes every byte it
    // meets, so all 17 are really wrong.
    for (int i = 0; i < 17; ++i) pixels[i * 7] ^= 0x5a;
    test::write_png(path, pixels, image.width, image.height, test::PngKind::Rgb,
                    {{"Halvaren", *image.text}});
    Report r = verify(path);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.lines, "[FATAL] Verification failed: ECCで復元できないほど破損しています\n");

    // The pixels are still the damaged ones, yet the message is about the metadata: a missing
    // record must be reported ahead of the damage.
    test::write_png(path, pixels, image.width, image.height, test::PngKind::Rgb, {});
    r = verify(path);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.lines, "[FATAL] Verification failed: PNGメタデータが見つかりません\n");

    // The pixels are intact again, so the failure comes from the record alone. The message is just
    // the name of the absent key in quotes.
    test::write_png(path, image.rgb, image.width, image.height, test::PngKind::Rgb,
                    {{"Halvaren", R"({"encoder": "Halvaren PNG v3"})"}});
    r = verify(path);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.lines, "[FATAL] Verification failed: 'protected_length'\n");
}

TEST_F(VerifyPng, VersionTwoComparesTheProtectedBytes) {
    const Bytes stream = test::lzma_alone_compress(data);
    Json old = Json::object();
    // Marks where the stream ends in the pixels, which may go on with zero padding.
    old["protected_length"] = stream.size();
    old["encoder"] = "Halvaren PNG v2";
    old["original_sha256"] = sha256_hex(data);
    // Taken over the very bytes put in the pixels, since this version stores the stream there
    // directly.
    old["compressed_sha256"] = sha256_hex(stream);
    const ImageSize size = image_size_for(stream.size());
    Bytes pixels(std::size_t{size.width} * size.height * 3, 0);
    std::copy(stream.begin(), stream.end(), pixels.begin());
    test::write_png(path, pixels, size.width, size.height, test::PngKind::Rgb,
                    {{"Halvaren", to_record_line(old)}});
    const Report r = verify(path);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.lines,
              "=== VERIFY RESULT ===\n[OK] Payload SHA256 matches.\n"
              "[OK] Compressed SHA256 matches.\nVerification completed.\n");
}

}  // namespace
}  // namespace quorb
