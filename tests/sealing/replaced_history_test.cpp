#include "sealing/history/replaced_history.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/png_fixtures.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/operations/operations.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace quorb {
namespace {

void flip(const fs::path& file, std::uint64_t at, std::size_t count) {
    Bytes bytes = read_file(file);
    for (std::size_t i = 0; i < count; ++i) bytes.at(at + i) ^= 0x5a;
    write_file_atomic(file, bytes);
}

std::vector<std::string> memos_of(const ChainRead& read) {
    std::vector<std::string> memos;
    for (const Block& block :
         Blockchain::from_json(decode_utf8_strict(read.chain.required_section())).chain) {
        memos.push_back(block.memo);
    }
    return memos;
}

class ReplacedHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.delete_original = false;  // sealed again by the tests
        write_file_atomic(input_, test::mixed_bytes(3 << 20));
        cli_encrypt(input_.string(), "pw", "first", ctx_);
    }

    test::TempDir dir_;
    fs::path input_ = dir_ / "f.bin";
    fs::path container_ = dir_ / "f.png";
    Settings settings_;
    std::ostringstream out_, err_;
    OperationContext ctx_{settings_, "someone", {out_, err_}, {}};
};

// Read from the tail, the history is the one the whole reading gives.
TEST_F(ReplacedHistory, IsTheHistoryTheWholeReadingGives) {
    cli_encrypt(input_.string(), "pw", "second", ctx_);
    std::ostringstream out;
    const ChainRead tail = load_replaced_history(container_, out);
    const ChainRead whole = load_chain_section(container_, out);
    EXPECT_EQ(as_text(tail.chain.required_section()), as_text(whole.chain.required_section()));
    EXPECT_EQ(tail.extension, whole.extension);
    EXPECT_EQ(tail.container.record, whole.container.record);
    EXPECT_EQ(memos_of(tail), (std::vector<std::string>{"first", "second"}));
}

// The content a seal replaces is not read: damage there beyond the parity no longer
// stops the seal, and the history goes on.
TEST_F(ReplacedHistory, DamageOutsideTheTailDoesNotStopASeal) {
    flip(container_, fs::file_size(container_) / 3, 60);
    std::ostringstream out;
    EXPECT_ANY_THROW(load_chain_section(container_, out));
    cli_encrypt(input_.string(), "pw", "second", ctx_);
    EXPECT_EQ(memos_of(load_chain_section(container_, out)),
              (std::vector<std::string>{"first", "second"}));
}

// Damage in the tail beyond its parity: the whole reading decides, as before.
TEST_F(ReplacedHistory, DamageInTheTailFallsBackToTheWholeReading) {
    flip(container_, fs::file_size(container_) - 30000, 60);
    std::ostringstream out;
    std::optional<std::string> whole;
    try {
        whole = std::string(as_text(load_chain_section(container_, out).chain.required_section()));
    } catch (const std::exception&) {
    }
    std::optional<std::string> replaced;
    try {
        replaced =
            std::string(as_text(load_replaced_history(container_, out).chain.required_section()));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(replaced, whole);
}

}  // namespace
}  // namespace quorb
