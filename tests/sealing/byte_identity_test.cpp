// Seal, unseal and a second seal over the existing container, with the salt, nonce and
// clock fixed: the containers must come out byte for byte as the digests recorded from
// the whole-buffer code say. (See tests/container/byte_identity_test.cpp on liblzma.)
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "fixtures/png_fixtures.hpp"
#include "sealing/operations/operations.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

struct Case {
    std::size_t size;
    const char* sealed_sha256;
    const char* unsealed_sha256;
    const char* resealed_sha256;
};

constexpr std::size_t MiB = std::size_t{1} << 20;

const Case kCases[] = {
    {0, "d449bbc7101547f992320436a9af8732a1ec548b2f239b84293312c14da95119",
     "da8fd26b8bc56bfb41a1ae245d2b18bca43d6774ba8b201b5e1706ddb28eaf03",
     "2b59445d3bf0f9238470cc6268de59ee725094d9785dbfb88fdeaa210c056130"},
    {1, "6490618b6dbd357c7fb265670e0d445398bedd7031b2982b62005b7114e18253",
     "423025f3c52539d24fb4bc77a325b036431a4b766459f862b1f9f91d0953d361",
     "8a2b23e14763f1f064540ea43151236e55a371946d9661b54a161eab3e960c01"},
    {222, "0863712eebe9ba7de53f2ac2106a4e4cb79aa5ed515da41a6cf43d1d2f35f0f3",
     "94b6e32ad32aeefaf4a04d0d5c361416b8a21410a555b857cf80762539013c1e",
     "a53dcf3835e8fa240a09adc943c4d2e8e13d26cbc84864d2107359484b1e26e4"},
    {223, "4ac4ad6538ae61e3c193d289e27e7d9a173e38429d9349250c60ef3b63c13b1d",
     "563ed6602f8bd84732af4da459b2b82df3bc5ce428feed4c5e4b5f5248614d9e",
     "d3d7249215a5f016bd9d2625f716a0baf94132e2513af03567916e2da835a543"},
    {MiB - 1, "382548ffaf9645989eb81331d94dd191bff6addf98ad441d3c0bcee4cc34c09c",
     "a55d1ccd52b2b8deb5cf66f78e0f1486ae602e4fd8a8e7eab2381d0bdcc83260",
     "7ae250a6ff2f26dba394cde470066918eabef242275f722dfbe21a0a096962e6"},
    {MiB, "9666d6b5aba4a7a51b4e88d670dae8e033976d65354c2c75d27480bbb86f09d9",
     "1a9b161ab18717ba889f3a156b73d8d2db30df2cb1a7a0025dc9cf4b09040c25",
     "cd7df0249f6289a68f3db6a207281ca0662d626fb2c71a0cc560f48018dab7f7"},
    {MiB + 1, "c2fe2b1725f2254688a9f9770eaa2abab275e41e3463fb0d2b71950c73b37b07",
     "b0448393d407ab00f74c680e17fb0cdca35bbd105e381c5e47ab7bdb59df9400",
     "4428203b81acd1503ffebab24caa10f107cf8a78b73b40c599d08c035aa03153"},
};

const Case kLargeCase = {64 * MiB + 7,
                         "4810443c1c1cbe841b16257d0edcc09c929e9a2215086c8e585f30e70a2fff9c",
                         "5b93459df2579f7efa495743d3d94267f4bb535c40cbf8da417aa7cb4a5d0641",
                         "20035ba1b75f7aab69721a6e89f044eb837beed3e61e4d487c96b4ad4237032e"};

struct Memos {
    std::string seal = "memo";
    std::string unseal = "memo 2";
    std::string reseal = "memo 3";
};

void check(const Case& c, const Memos& memos = {}) {
    const quorb::test::TempDir dir;
    quorb::Settings settings;
    settings.output_suffix = true;  // the restored file takes the input's name
    std::ostringstream out, err;
    std::mt19937 random(7);
    quorb::OperationContext ctx{settings, "ユーザー", {out, err}, {}};
    ctx.random_bytes = [&random](std::span<std::uint8_t> bytes) {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    };
    ctx.clock = [] { return quorb::Timestamp{1'700'000'000'123'456, 0}; };

    const quorb::Bytes data = quorb::test::mixed_bytes(c.size);
    const std::string input = (dir / "data.bin").string();
    const std::string container = (dir / "data.png").string();
    quorb::write_file_atomic(input, data);
    quorb::cli_encrypt(input, "pw", memos.seal, ctx);
    EXPECT_EQ(quorb::test::file_sha256(container), c.sealed_sha256) << c.size << " bytes";

    ASSERT_EQ(quorb::cli_decrypt(container, "pw", memos.unseal, ctx), 0);
    EXPECT_EQ(quorb::test::file_sha256(container), c.unsealed_sha256) << c.size << " bytes";
    ASSERT_EQ(quorb::read_file(input), data);

    quorb::cli_encrypt(input, "pw", memos.reseal, ctx);  // takes the history over
    EXPECT_EQ(quorb::test::file_sha256(container), c.resealed_sha256) << c.size << " bytes";
}

TEST(SealByteIdentity, ContainersAreUnchanged) {
    for (const Case& c : kCases) check(c);
}

// Past the stream's buffers and many IDAT chunks; a few seconds.
TEST(SealByteIdentity, ContainersAreUnchangedAt64MiB) {
    check(kLargeCase);
}

// Long memos that hardly compress: a seal lays its image out for the history it expects
// (its new record alone) and, over this longer one, must write the container again in a
// second pass. (Its digests changed when the xz writer began to store incompressible
// pieces below 1 MiB too.)
TEST(SealByteIdentity, ContainersOverALongHistoryAreUnchanged) {
    std::mt19937 random(11);
    const auto memo = [&random] {
        std::string text(3000, ' ');
        for (char& c : text) c = static_cast<char>('a' + random() % 26);
        return text;
    };
    Memos memos{memo(), memo(), memo()};
    check({200'000, "1f19238c0e9fd04dd9bdc2f00789a4b69469ee6cfc7d4fc171f3b900fc13ec00",
           "b6f388973b1244c78df2360234865e183105d6419f2c2e14e37a11a98ad92230",
           "913afaea6e91bbfe1db5fb74b8be79316c59addd47ac40e2acab9b1d43cbb696"},
          memos);
}

}  // namespace
