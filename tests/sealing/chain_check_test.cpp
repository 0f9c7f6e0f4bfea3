/*
 * Writes small containers to a temporary folder, runs cli_verify_chain over them and checks the
 * verdict line, the repair notes or the error. The fixture's container() packs a history text into
 * a payload and a PNG, and check() returns what the command printed to its output stream.
 * Tampering is done on the JSON before it is packed, so the container itself stays intact and the
 * hashes must reveal the change. The parity test does the reverse: it leaves the history alone and
 * alters a byte of the finished file.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/error_kind_of.hpp"
#include "common/temp_folder.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

// If `from` is missing, the failure is recorded and replace() then throws std::out_of_range, so a
// test cannot go on with unaltered text.
std::string replace_once(std::string text, std::size_t after, const std::string& from,
                         const std::string& to) {
    const std::size_t at = text.find(from, after);
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, from.size(), to);
}

class ChainCheck : public ::testing::Test {
  protected:
    // Without the marker the payload is the 44 crypto bytes alone and `chain` is ignored. Each
    // call overwrites the same c.png, so a container has to be checked before the next one is
    // made.
    std::string container(std::string_view chain, bool with_marker = true) {
        const fs::path path = dir_ / "c.png";
        const std::string crypto(44, 'c');
        quorb::save_binary_as_png(with_marker
                                      ? quorb::assemble_payload(quorb::as_bytes(crypto), chain)
                                      : quorb::to_bytes(crypto),
                                  path);
        return path.string();
    }

    // Drops the command's return value and its notes on `err`; the parity test calls the command
    // itself because it needs both.
    std::string check(const std::string& path) {
        std::ostringstream out, err;
        const quorb::Settings settings;
        quorb::cli_verify_chain(path, {settings, "", {out, err}, {}});
        return out.str();
    }

    const quorb::test::TempDir dir_{"quorb_chain_check_"};
};

TEST_F(ChainCheck, VerdictLines) {
    const std::string ok = "ブロックチェーンは整合しています。\n";
    const std::string broken = " ブロックチェーンにエラーがあります\n";
    quorb::Blockchain chain;
    chain.add_block(quorb::Block("h1", "0", "Encrypt", "h1", "a", "first"));
    chain.add_block(quorb::Block("h1", chain.last_hash(), "Decrypt", "h1", "b", "second"));
    const std::string json = chain.to_json();

    // An empty history counts as intact.
    EXPECT_EQ(check(container("[]")), ok);
    EXPECT_EQ(check(container(json)), ok);
    // The memo changes while the stored hash stays, so the hash computed again over the record no
    // longer matches.
    EXPECT_EQ(check(container(replace_once(json, 0, "\"second\"", "\"SECOND\""))), broken);
}

// Damage to a parity byte alone, which the history's digest cannot see, fails its chunk's
// CRC-32: the check reads the container again with every codeword checked and reports it.
TEST_F(ChainCheck, DamageToAParityByteAloneIsReported) {
    // Crypto bytes that do not compress, so that the first codeword is whole.
    std::mt19937 random(7);
    quorb::Bytes crypto(100000);
    for (auto& byte : crypto) byte = static_cast<std::uint8_t>(random());
    const std::string path = (dir_ / "c.png").string();
    quorb::save_binary_as_png(quorb::assemble_payload(crypto, "[]"), path);
    quorb::Bytes file = quorb::read_file(path);
    // The first row's pixels begin behind the chunk's length and type, the zlib header,
    // the stored block's header and the filter byte; pixel 230 is codeword 0's parity.
    const std::size_t idat = quorb::as_text(file).find("IDAT");
    // The byte lies 4 + 2 + 5 + 1 + 230 = 242 bytes behind the start of "IDAT". XOR with a nonzero
    // value is sure to change it.
    file[idat + 4 + 2 + 5 + 1 + 230] ^= 0x5a;
    quorb::write_file_atomic(path, file);
    std::ostringstream out, err;
    const quorb::Settings settings;
    // A repaired container still passes: the damage is told on `err` and does not alter the
    // verdict.
    EXPECT_TRUE(quorb::cli_verify_chain(path, {settings, "", {out, err}, {}}));
    EXPECT_EQ(err.str(), "Note: '" + path +
                             "' is damaged: 1 block was corrected by its error-correction data; a "
                             "fresh copy of the container is advisable.\nNote: '" +
                             path +
                             "' error correction: 1 codeword repaired; the worst used 1 of 16 "
                             "correctable bytes; bytes of the PNG structure around the pixels "
                             "were damaged.\n");
}

TEST_F(ChainCheck, UnreadableHistoriesAreErrors) {
    // A payload without the marker has its own error kind, apart from a history that is there but
    // cannot be read.
    EXPECT_EQ(quorb::test::error_kind_of([&] { check(container("[]", false)); }),
              quorb::ErrorKind::no_history);
    // The byte 0xFF cannot occur in UTF-8; the next line is valid JSON whose record lacks its
    // members.
    EXPECT_THROW(check(container("[\xFF]")), quorb::Error);
    EXPECT_THROW(check(container("[{}]")), quorb::Error);
    const fs::path plain = dir_ / "plain.png";
    quorb::write_file_atomic(plain, quorb::as_bytes("not a png"));
    EXPECT_EQ(quorb::test::error_kind_of([&] { check(plain.string()); }),
              quorb::ErrorKind::not_a_container);
}

}  // namespace
