/*
 * Checks the payload format, a crypto section, a marker line and a chain section, and how it is
 * read back. Pure splitting and decoding are tested on bytes in memory; the LoadData tests then
 * send a payload through a real PNG container. The splitting tests compare both sections, so a
 * marker found too early or too late shows up.
 */
#include "sealing/history/payload.hpp"
#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/error_kind_of.hpp"
#include "common/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "container/container_format.hpp"
#include "support/error.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

std::string text_of(ByteView bytes) {
    return std::string(as_text(bytes));
}

TEST(Payload, MarkerIsTwentyTwoBytes) {
    EXPECT_EQ(BLOCKCHAIN_HEADER.size(), 22u);
    EXPECT_EQ(BLOCKCHAIN_HEADER.back(), '\n');
}

TEST(Payload, AssembledPayloadSplitsBack) {
    Bytes crypto(44);
    // The values wrap at 256 (i = 37 gives 259, stored as 3), so the section holds varied binary
    // bytes, zero included.
    for (std::size_t i = 0; i < crypto.size(); ++i) crypto[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes payload = assemble_payload(crypto, "[]");
    EXPECT_EQ(payload.size(), 44u + 22u + 2u);
    const auto parts = split_payload(payload);
    ASSERT_TRUE(parts);
    EXPECT_EQ(Bytes(parts->crypto_section.begin(), parts->crypto_section.end()), crypto);
    EXPECT_EQ(text_of(parts->chain_section), "[]");
}

// What follows the first full marker is chain text, even another marker. In the third case the
// first "BLOCKCHAIN_DATA_START" lacks its newline and so belongs to the crypto section. The last
// case needs the explicit length 25 (2 + 22 + 1), since a zero byte would otherwise end the
// string.
TEST(Payload, SplitsAtTheFirstMarker) {
    const struct {
        std::string payload;
        std::string crypto;
        std::string chain;
    } cases[] = {
        {"abcBLOCKCHAIN_DATA_START\n[]", "abc", "[]"},
        {"BLOCKCHAIN_DATA_START\n", "", ""},
        {"BLOCKCHAIN_DATA_STARTBLOCKCHAIN_DATA_START\n[]", "BLOCKCHAIN_DATA_START", "[]"},
        {"x\nBLOCKCHAIN_DATA_START\n[1]BLOCKCHAIN_DATA_START\n[2]", "x\n",
         "[1]BLOCKCHAIN_DATA_START\n[2]"},
        {std::string("\0\0BLOCKCHAIN_DATA_START\n\0", 25), std::string(2, '\0'),
         std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto parts = split_payload(as_bytes(c.payload));
        ASSERT_TRUE(parts);
        EXPECT_EQ(text_of(parts->crypto_section), c.crypto);
        EXPECT_EQ(text_of(parts->chain_section), c.chain);
    }
}

// The newline is part of the marker and the match is exact, so a missing newline, a carriage
// return before it or lower case all mean no marker.
TEST(Payload, MissingMarkerGivesNothing) {
    for (const char* payload : {"", "BLOCKCHAIN_DATA_START", "BLOCKCHAIN_DATA_START\r\n[]",
                                "blockchain_data_start\n[]"}) {
        SCOPED_TRACE(payload);
        EXPECT_FALSE(split_payload(as_bytes(payload)));
    }
}

TEST(Payload, ChainSectionDecodesPerReader) {
    // The literal is split before "b" because "\x80b" would be read as one hex escape. Neither
    // 0xFF nor a lone 0x80 is valid UTF-8: the strict decoder throws, the lenient one leaves "ab".
    const std::string payload =
        "ctBLOCKCHAIN_DATA_START\n [\"a\xff\x80"
        "b\"] \n";
    const auto parts = split_payload(as_bytes(payload));
    ASSERT_TRUE(parts);
    EXPECT_THROW(decode_utf8_strict(parts->chain_section), Error);
    EXPECT_EQ(trim_unicode(decode_utf8_dropping_invalid(parts->chain_section)), "[\"ab\"]");
}

class LoadData : public ::testing::Test {
  protected:
    const quorb::test::TempDir dir_{"quorb_load_data_"};
};

TEST_F(LoadData, ReturnsPayloadAndExtension) {
    const Bytes payload = assemble_payload(as_bytes("crypto section"), "[]");
    const auto png = dir_ / "sealed.png";
    save_binary_as_png(payload, png, "pdf");
    std::ostringstream out;
    const auto [data, extension] = load_data(png, out);
    EXPECT_EQ(data, payload);
    EXPECT_EQ(extension, "pdf");

    // Saved again over the same file without an extension, which must come back as empty, not as
    // the earlier "pdf".
    save_binary_as_png(payload, png);
    EXPECT_EQ(load_data(png, out).second, "");
}

TEST_F(LoadData, CodecFailuresPassThrough) {
    std::ostringstream out;
    EXPECT_EQ(test::error_kind_of([&] { load_data(dir_ / "missing.png", out); }),
              ErrorKind::file_access);
}

}  // namespace
}  // namespace quorb
