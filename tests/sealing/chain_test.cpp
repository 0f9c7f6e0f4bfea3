/*
 * Checks how history records are linked and hashed, written as JSON, read back and validated. Many
 * tests start from the two-record EXAMPLE, built by example_chain() or altered as text by
 * replace(), and pass it through from_json to is_chain_valid or to_json. Reading and validating
 * are separate steps: from_json takes a record with a wrong hash as it stands and throws for text
 * it cannot read, while is_chain_valid computes the hashes again. Timestamps are regenerated in
 * one fixed form on the way, and the hash covers that form rather than the text read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec_support/whole_payload.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

// SHA-256 of "abc": the file hash of both records below.
constexpr const char* ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// Stands twice in EXAMPLE: first as the first record's hash, then as the second record's
// previous_hash. With replace(), n = 0 therefore alters the hash and n = 1 the link.
constexpr const char* HASH1 = "b29f17898eccbd603e6cbce868795cff713a0c2b04237550b250edb4b3dd26f9";
// Stands once in EXAMPLE. Elsewhere it serves as a well-formed hash that is wrong for its place.
constexpr const char* HASH2 = "739b9e5bcb231ddfea0d0b56dc5948fde513d99c3c6b9f6b9308dbf6a9c39d25";

const std::string EXAMPLE = R"([
  {
    "timestamp": "2025-01-31 09:15:42.123456+00:00",
    "data": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "previous_hash": "0",
    "operation_type": "Encrypt",
    "file_hash": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "user": "user01",
    "memo": "\u5b8c\u4e86",
    "hash": "b29f17898eccbd603e6cbce868795cff713a0c2b04237550b250edb4b3dd26f9"
  },
  {
    "timestamp": "2025-02-03 18:02:07.000000+00:00",
    "data": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "previous_hash": "b29f17898eccbd603e6cbce868795cff713a0c2b04237550b250edb4b3dd26f9",
    "operation_type": "Decrypt",
    "file_hash": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
    "user": "user02",
    "memo": "",
    "hash": "739b9e5bcb231ddfea0d0b56dc5948fde513d99c3c6b9f6b9308dbf6a9c39d25"
  }
])";

// A text that does not parse is recorded as a failure and gives a zero Timestamp, so the caller
// can go on.
Timestamp at(const char* text) {
    const auto ts = parse_timestamp(text, TimestampSyntax::Stored);
    EXPECT_TRUE(ts) << text;
    return ts.value_or(Timestamp{});
}

// A record with a fixed time, linked by add_block.
Block unlinked(const char* time, std::string operation, std::string user, std::string memo) {
    // Link and hash are left empty, and this constructor does not compute them; add_block fills in
    // both.
    return Block(at(time), ABC, "", std::move(operation), ABC, std::move(user), std::move(memo),
                 "");
}

// Must give the same records as EXAMPLE, down to the hashes, as the first test checks.
Blockchain example_chain() {
    Blockchain chain;
    chain.add_block(unlinked("2025-01-31 09:15:42.123456+00:00", "Encrypt", "user01", "完了"));
    chain.add_block(unlinked("2025-02-03 18:02:07.000000+00:00", "Decrypt", "user02", ""));
    return chain;
}

// Replaces the n-th occurrence (from 0) of `from`.
std::string replace(std::string text, const std::string& from, const std::string& to, int n = 0) {
    // The occurrence has to exist: otherwise a failure is recorded and the text comes back
    // unchanged, which would make a tamper case meaningless.
    std::size_t at = text.find(from);
    while (n-- > 0 && at != std::string::npos) at = text.find(from, at + 1);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(HistoryChain, ExampleIsReproducedByteForByte) {
    const Blockchain chain = example_chain();
    ASSERT_EQ(chain.chain.size(), 2u);
    // The first record has no predecessor and carries "0" as its link.
    EXPECT_EQ(chain.chain[0].previous_hash, "0");
    EXPECT_EQ(chain.chain[0].hash, HASH1);
    EXPECT_EQ(chain.chain[1].previous_hash, HASH1);
    EXPECT_EQ(chain.chain[1].hash, HASH2);
    EXPECT_EQ(chain.to_json(), EXAMPLE);
    EXPECT_TRUE(chain.is_chain_valid());
    EXPECT_EQ(chain.last_hash(), HASH2);
}

TEST(HistoryChain, ExampleReadsBackValidAndUnchanged) {
    const Blockchain chain = Blockchain::from_json(EXAMPLE);
    ASSERT_EQ(chain.chain.size(), 2u);
    EXPECT_EQ(chain.chain[0].memo, "完了");
    EXPECT_EQ(chain.chain[1].hash, HASH2);
    EXPECT_TRUE(chain.is_chain_valid());
    EXPECT_EQ(chain.to_json(), EXAMPLE);
}

TEST(HistoryChain, EmptyChain) {
    // White space around the array is accepted on reading and not written back.
    Blockchain chain = Blockchain::from_json(" [] \n");
    EXPECT_TRUE(chain.chain.empty());
    EXPECT_TRUE(chain.is_chain_valid());
    EXPECT_EQ(chain.to_json(), "[]");
    EXPECT_EQ(chain.last_hash(), "0");
    // The constructor has hashed the record with the link "ignored". add_block replaces the link
    // with last_hash(), here "0", and must hash again, or the validity check below would fail.
    chain.add_block(Block(ABC, "ignored", "Encrypt", ABC, "user01", ""));
    EXPECT_EQ(chain.chain[0].previous_hash, "0");
    EXPECT_TRUE(chain.is_chain_valid());
}

TEST(HistoryChain, NewRecordHashesItsOwnFields) {
    const Block block(ABC, "0", "Encrypt", ABC, "user01", "memo");
    // New records take their time in UTC, written as +00:00.
    EXPECT_EQ(block.timestamp.offset_minutes, 0);
    // The hash input is the fields joined without separators: time, data, previous hash,
    // operation, file hash, user, memo. Changing the order or the time format would invalidate
    // stored histories.
    EXPECT_EQ(block.hash, sha256_hex(as_bytes(format_timestamp(block.timestamp) + ABC + "0" +
                                              "Encrypt" + ABC + "user01" + "memo")));
}

TEST(HistoryChain, WholeSecondRecordRoundTripsAndValidates) {
    Blockchain chain = example_chain();
    chain.add_block(unlinked("2025-03-01 00:00:00.000000+00:00", "Encrypt", "user03", "x"));
    const std::string json = chain.to_json();
    // The fraction keeps its six digits even when it is zero, because the hash was computed over
    // that text.
    EXPECT_NE(json.find("\"2025-03-01 00:00:00.000000+00:00\""), std::string::npos);
    const Blockchain read = Blockchain::from_json(json);
    EXPECT_TRUE(read.is_chain_valid());
    EXPECT_EQ(read.to_json(), json);
}

TEST(HistoryChain, RecordsOutOfTimeOrderValidateInStoredOrder) {
    Blockchain chain;
    chain.add_block(unlinked("2025-03-01 00:00:00.000000+00:00", "Encrypt", "a", ""));
    // The second record is a year older than the first. Validity follows the stored order and the
    // links, not the times.
    chain.add_block(unlinked("2024-03-01 00:00:00.000000+00:00", "Decrypt", "b", ""));
    EXPECT_TRUE(Blockchain::from_json(chain.to_json()).is_chain_valid());
}

// `valid` is what is_chain_valid must return once the text has been read; a case that cannot be
// read belongs in ReadingFailsCleanly.
struct TamperCase {
    const char* name;
    std::string json;
    bool valid;
};

TEST(HistoryChain, TamperTable) {
    // The same digits in upper case: hashes are compared as text, so this counts as a change. The
    // quote ahead of hash in the pattern keeps it from matching previous_hash or file_hash.
    const std::string upper1 = replace(EXAMPLE, "\"hash\": \"b29f", "\"hash\": \"B29F");
    const std::string upper2 = replace(EXAMPLE, "\"hash\": \"739b", "\"hash\": \"739B");
    const TamperCase cases[] = {
        {"untouched", EXAMPLE, true},
        {"first record's memo", replace(EXAMPLE, R"("\u5b8c\u4e86")", R"("\u5b8c")"), false},
        {"first record's user", replace(EXAMPLE, "user01", "user09"), false},
        {"first record's time", replace(EXAMPLE, "09:15:42.123456", "09:15:43.123456"), false},
        {"first record's hash", replace(EXAMPLE, HASH1, std::string(64, '0'), 0), false},
        {"second record's memo", replace(EXAMPLE, R"("memo": "")", R"("memo": "x")"), false},
        {"second record's link", replace(EXAMPLE, HASH1, std::string(64, '0'), 1), false},
        {"upper-case hash at index 0", upper1, false},
        {"upper-case hash at index 1", upper2, false},
        {"extra member", replace(EXAMPLE, R"("memo": "",)", R"("memo": "", "extra": 1,)"), true},
        // Read and regenerated as "+00:00" with six digits, which the stored hash covers.
        {"offset +0000", replace(EXAMPLE, "07.000000+00:00", "07.000000+0000"), true},
        {"fewer fraction digits", replace(EXAMPLE, "07.000000+00:00", "07.0+00:00"), true},
        {"same instant, other offset",
         replace(EXAMPLE, "18:02:07.000000+00:00", "19:02:07.000000+01:00"), false},
    };
    for (const TamperCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Outside any EXPECT_THROW, so an altered history must still be readable; the alteration
        // shows in the validity check alone.
        const Blockchain chain = Blockchain::from_json(c.json);
        EXPECT_EQ(chain.is_chain_valid(), c.valid);
    }
}

TEST(HistoryChain, OneRecordChainIsChecked) {
    Blockchain chain;
    chain.add_block(unlinked("2025-01-31 09:15:42.123456+00:00", "Encrypt", "user01", "完了"));
    EXPECT_TRUE(chain.is_chain_valid());

    Blockchain altered_hash = chain;
    // HASH1 begins with 'b', so this is sure to change it.
    altered_hash.chain[0].hash[0] = 'c';
    EXPECT_FALSE(altered_hash.is_chain_valid());

    // Consistent in itself, but not the start of a chain.
    Blockchain not_first = chain;
    // The hash is computed again after the link is changed, so it is right for the record. What
    // fails is the rule that the first record links to "0".
    not_first.chain[0].previous_hash = HASH2;
    not_first.chain[0].hash = not_first.chain[0].calculate_hash();
    EXPECT_FALSE(not_first.is_chain_valid());
}

TEST(HistoryChain, StoredHashIsKeptAsRead) {
    // Reading neither checks nor recomputes a hash, so even text that could not be one is kept for
    // validation to judge.
    const std::string json = replace(EXAMPLE, HASH2, "not a hash");
    const Blockchain chain = Blockchain::from_json(json);
    EXPECT_EQ(chain.chain[1].hash, "not a hash");
    EXPECT_EQ(chain.chain[1].previous_hash, HASH1);
}

TEST(HistoryChain, ExtraMemberIsDroppedOnWrite) {
    // The pattern with an empty memo and a comma occurs in the second record alone.
    const std::string json = replace(EXAMPLE, R"("memo": "",)", R"("memo": "", "extra": "x",)");
    EXPECT_EQ(Blockchain::from_json(json).to_json(), EXAMPLE);
}

TEST(HistoryChain, RegeneratedTimestampTextIsWritten) {
    // "07.0+0000" is read as the same instant and offset and written as "07.000000+00:00", which
    // restores EXAMPLE exactly.
    const std::string json = replace(EXAMPLE, "07.000000+00:00", "07.0+0000");
    EXPECT_EQ(Blockchain::from_json(json).to_json(), EXAMPLE);
    // A stored hash computed over the stored text itself does not survive regeneration.
    Blockchain chain = Blockchain::from_json(json);
    Block& second = chain.chain[1];
    // Joined in the order the hash uses, but with the time as it stood in the file. The memo is
    // empty and adds nothing, so the text ends with the user.
    second.hash = sha256_hex(as_bytes(std::string("2025-02-03 18:02:07.0+0000") + ABC + HASH1 +
                                      "Decrypt" + ABC + "user02"));
    EXPECT_FALSE(chain.is_chain_valid());
}

TEST(HistoryChain, ReadingFailsCleanly) {
    // Each row spoils one thing in an otherwise readable text. Members must be present and be
    // strings, a timestamp needs both its fraction and its offset, and a surrogate escape needs
    // its partner in the right order.
    const struct {
        const char* name;
        std::string json;
    } cases[] = {
        {"not JSON", "[{"},
        {"trailing text", EXAMPLE + "x"},
        {"not an array", "{}"},
        {"element not an object", "[1]"},
        {"missing member", replace(EXAMPLE, R"("user": "user02",)", "")},
        {"missing hash", replace(EXAMPLE, R"(,
    "hash": "739b9e5bcb231ddfea0d0b56dc5948fde513d99c3c6b9f6b9308dbf6a9c39d25")",
                                 "")},
        {"number member", replace(EXAMPLE, R"("memo": "")", R"("memo": 5)")},
        {"null member", replace(EXAMPLE, R"("user": "user02")", R"("user": null)")},
        {"timestamp not text", replace(EXAMPLE, R"("2025-02-03 18:02:07.000000+00:00")", "1")},
        {"timestamp without fraction", replace(EXAMPLE, "18:02:07.000000+00:00", "18:02:07+00:00")},
        {"timestamp without offset", replace(EXAMPLE, "18:02:07.000000+00:00", "18:02:07.000000")},
        {"unpaired high surrogate", replace(EXAMPLE, R"("memo": "")", R"("memo": "\ud800")")},
        {"unpaired low surrogate", replace(EXAMPLE, R"("memo": "")", R"("memo": "a\udc00b")")},
        {"reversed pair", replace(EXAMPLE, R"("memo": "")", R"("memo": "\ude00\ud83d")")},
        {"invalid UTF-8", replace(EXAMPLE, "user02", "user\xff")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type matters: an exception other than Error, such as one from a JSON or string
        // routine, would fail the test.
        EXPECT_THROW(Blockchain::from_json(c.json), Error);
    }
}

TEST(HistoryChain, TextWithoutUtf8FormHasNoHash) {
    // A lone surrogate encoded as if it were a character.
    Block block = unlinked("2025-01-31 09:15:42.123456+00:00", "Encrypt", "user01", "\xed\xa0\x80");
    // Building the record above does not throw, because that constructor takes the hash as given.
    // The bytes ED A0 80 would encode U+D800, which UTF-8 does not allow, so the failure comes
    // when the hash is computed.
    EXPECT_THROW(block.calculate_hash(), Error);
    // The link is checked before the hash, so it has to be right for the check to reach the hash.
    block.previous_hash = "0";
    Blockchain chain;
    // Put in directly, because add_block would compute a hash for it.
    chain.chain.push_back(block);
    EXPECT_THROW(chain.is_chain_valid(), Error);
}

TEST(HistoryChain, EscapesEverythingOutsidePrintableAscii) {
    Blockchain chain;
    chain.add_block(unlinked("2025-01-31 09:15:42.123456+00:00", "Encrypt",
                             "\xf0\x9f\x98\x80 \xc3\xa9", "\"\\/\b\f\n\r\t\x01\x7f"));
    const std::string json = chain.to_json();
    // U+1F600 lies above U+FFFF and needs a pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
    // give d83d and lower ten de00. U+00E9 fits in one escape.
    EXPECT_NE(json.find(R"("user": "\ud83d\ude00 \u00e9")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("memo": "\"\\/\b\f\n\r\t\u0001\u007f")"), std::string::npos) << json;
    const Blockchain read = Blockchain::from_json(json);
    EXPECT_EQ(read.chain[0].user, "\xf0\x9f\x98\x80 \xc3\xa9");
    EXPECT_TRUE(read.is_chain_valid());
}

TEST(HistoryChain, MemoCannotForgeTheMarker) {
    Blockchain chain;
    chain.add_block(unlinked("2025-01-31 09:15:42.123456+00:00", "Encrypt", "user01",
                             "BLOCKCHAIN_DATA_START\nforged"));
    const std::string json = chain.to_json();
    // The memo's line feed is written as a backslash and an n, so the marker's bytes do not occur
    // in the JSON and the split below finds the real one.
    EXPECT_EQ(json.find(BLOCKCHAIN_HEADER), std::string::npos);

    const Bytes payload = assemble_payload(as_bytes("crypto"), json);
    const auto parts = split_payload(payload);
    ASSERT_TRUE(parts);
    EXPECT_EQ(as_text(parts->chain_section), json);
    // The escaping is undone on reading, so the user's memo survives unchanged.
    EXPECT_EQ(Blockchain::from_json(as_text(parts->chain_section)).chain[0].memo,
              "BLOCKCHAIN_DATA_START\nforged");
}

// The check that both programs share names the first record that breaks the chain, the
// link before the hash; a record without a hash breaks it there, and only the yes-or-no
// check reports why, as an error.
TEST(HistoryChain, FirstBreakNamesTheRecordLinkBeforeHash) {
    Blockchain hashless = example_chain();
    // Set after add_block has hashed the record, so the link stays right and the hash can no
    // longer be computed.
    hashless.chain[1].memo = "\xed\xa0\x80";
    // The same record with a wrong link too. The link is checked first, so this is an ordinary
    // break and `hashless` stays false.
    Blockchain hashless_unlinked = hashless;
    hashless_unlinked.chain[1].previous_hash = HASH2;
    // The first record's memo no longer fits its hash and the second record's link is wrong; the
    // break must be reported at index 0.
    Blockchain two_faults = example_chain();
    two_faults.chain[0].memo = "x";
    two_faults.chain[1].previous_hash = HASH2;
    const struct {
        const char* name;
        Blockchain chain;
        // Empty means that no break is expected.
        std::optional<std::size_t> index;
        bool hashless;
    } cases[] = {
        {"intact", example_chain(), std::nullopt, false},
        {"empty", Blockchain{}, std::nullopt, false},
        {"first record's hash", Blockchain::from_json(replace(EXAMPLE, HASH1, HASH2, 0)), 0, false},
        {"second record's link", Blockchain::from_json(replace(EXAMPLE, HASH1, HASH2, 1)), 1,
         false},
        {"first of two faults", two_faults, 0, false},
        {"hashless", hashless, 1, true},
        {"hashless, its link broken", hashless_unlinked, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChainBreak> broken = c.chain.first_break();
        ASSERT_EQ(broken.has_value(), c.index.has_value());
        // Intact chains end here, as there is no index or reason to compare.
        if (!broken) continue;
        EXPECT_EQ(broken->index, *c.index);
        EXPECT_EQ(broken->hashless, c.hashless);
        // first_break() reports a record without a hash as a result, while is_chain_valid() throws
        // for the same chain. A caller that wants the plain answer has to be ready for the error.
        if (c.hashless) {
            EXPECT_THROW(c.chain.is_chain_valid(), Error);
        } else {
            EXPECT_FALSE(c.chain.is_chain_valid());
        }
    }
}

}  // namespace
}  // namespace quorb
