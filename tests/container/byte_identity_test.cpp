// The container writer's output, byte for byte, for inputs around the sizes where its
// layout changes (one parity piece, 1 MiB, IDAT chunks). The digests were taken from the
// whole-buffer writer; a rewrite must reproduce them. (The one below 1 MiB changed when
// the xz writer began to store incompressible pieces at every size, not from 1 MiB.)
// They depend on liblzma's encoder for the compressed parts, so a new liblzma may
// change them: check that `xz -t` accepts the new containers' streams, then update.
#include <gtest/gtest.h>

#include "codec_support/whole_container.hpp"
#include "container/container_format.hpp"
#include "fixtures/png_fixtures.hpp"

namespace {

struct Case {
    std::size_t size;
    const char* container_sha256;
};

constexpr std::size_t MiB = std::size_t{1} << 20;

const Case kCases[] = {
    {0, "751f10cc5615931ce9ceec37910fbc0473fe6b554ecb260957119f25d36bc4a0"},
    {1, "2445c3aaad8f9df60976dd0af39ecf94f8d45d2c4c808440eb1a196c66424bc5"},
    {222, "e4e9bf63f55471adbc59b3cc6791d7508b075dddad50eb9a4490df3da13559a4"},
    {223, "7e760595e6314c4c95d264d771bb69797a5741a2f7b566477b27f6d41e25d319"},
    {MiB - 1, "6f2dccf052ddd01cf68eeca9d8d8a1356bb28aa03d1f1a51ce68abe375ae8dc2"},
    {MiB, "eebc79d827585a4efbcbd392623d8b4d4581777536e6ccdd11c4050a4262e540"},
    {MiB + 1, "c36555088b5606949f3a1810f8707017ffbdbd766977b46be748583a77677594"},
};

const Case kLargeCase = {64 * MiB + 7,
                         "ea7b0c61317af9731df88a6b189e4339af5ce03111a5d695526bec0c96f9ec5a"};

void check(const Case& c) {
    const quorb::test::TempDir dir;
    const quorb::Bytes data = quorb::test::mixed_bytes(c.size);
    quorb::save_binary_as_png(data, dir / "c.png", "bin");
    EXPECT_EQ(quorb::test::file_sha256(dir / "c.png"), c.container_sha256)
        << "payload of " << c.size << " bytes";
}

TEST(ContainerByteIdentity, WriterOutputIsUnchanged) {
    for (const Case& c : kCases) check(c);
}

// Past the stream's buffers and many IDAT chunks; a few seconds.
TEST(ContainerByteIdentity, WriterOutputIsUnchangedAt64MiB) {
    check(kLargeCase);
}

}  // namespace
