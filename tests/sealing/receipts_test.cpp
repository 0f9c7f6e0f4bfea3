/*
 * Tests the receipts by which a PC remembers how long a container's history was and what its
 * newest record hashed to, so that a later look can tell a history that grew from one cut short or
 * rewritten. The tests go from the inside out: the comparison on made-up facts, the text form of a
 * receipt, the store file with its damage handling and bounds, and last the real operations. In
 * those, two state folders play two PCs that see the same containers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/temp_folder.hpp"
#include "fixtures/history_rewrite.hpp"
#include "sealing/history/history_receipts.hpp"
#include "sealing/history/receipt_store.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace fs = std::filesystem;
using quorb::HistoryFacts;
using quorb::Receipt;
using quorb::ReceiptFinding;
using Kind = quorb::ReceiptFinding::Kind;

namespace {

// Gives 64 hex digits that depend on the seed alone, so facts and receipts built from the same
// short name agree.
std::string h(const std::string& seed) {
    return quorb::sha256_hex(quorb::as_bytes(seed));
}

// The histories made here share one identity and differ in their records, so equal names at equal
// positions stand for an unchanged record.
HistoryFacts facts(std::initializer_list<const char*> records) {
    HistoryFacts f{h("history"), {}};
    for (const char* r : records) f.hashes.push_back(h(r));
    return f;
}

// Cuts both hashes to 24 of their 64 digits, so a match against full facts has to compare by
// prefix. A count of 3 with newest "a3" says that the third record hashed to h("a3").
Receipt seen(std::uint64_t records, const char* newest, std::int64_t when,
             const std::string& identity = h("history")) {
    return {identity.substr(0, 24), records, h(newest).substr(0, 24), when};
}

TEST(ReceiptCheck, FindsWhatIsMissingOrDifferent) {
    struct Case {
        const char* name;
        HistoryFacts now;
        std::vector<Receipt> receipts;
        Kind kind;
        std::uint64_t against;
        bool earlier_copy;
    };
    // A receipt for n records is held against the n-th hash of the present history. If the history
    // is shorter, that record is missing; if the hash differs, the history was rewritten. In
    // "earlier copy" the receipt for 2 fits the whole present history while the one for 3 does
    // not, so the copy is one this PC has seen before. In the last case receipt 2 already
    // disagrees (b2 against a2), and that outranks the missing third record.
    const std::vector<Case> cases = {
        {"no receipt", facts({"a1", "a2"}), {}, Kind::unknown, 0, false},
        {"another history", facts({"a1"}), {seen(1, "a1", 5, h("other"))}, Kind::unknown, 0, false},
        {"the same", facts({"a1", "a2"}), {seen(2, "a2", 5)}, Kind::consistent, 2, false},
        {"grew elsewhere",
         facts({"a1", "a2", "x3"}),
         {seen(2, "a2", 5)},
         Kind::consistent,
         2,
         false},
        {"newest dropped", facts({"a1", "a2"}), {seen(3, "a3", 9)}, Kind::missing, 3, false},
        {"earlier copy",
         facts({"a1", "a2"}),
         {seen(1, "a1", 1), seen(2, "a2", 5), seen(3, "a3", 9)},
         Kind::missing,
         3,
         true},
        {"rewritten", facts({"a1", "b2", "b3"}), {seen(3, "a3", 9)}, Kind::rewritten, 3, false},
        {"rewritten before one that is missing",
         facts({"a1", "b2"}),
         {seen(2, "a2", 5), seen(3, "a3", 9)},
         Kind::rewritten,
         2,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceiptFinding finding = quorb::check_history(c.now, c.receipts);
        EXPECT_EQ(finding.kind, c.kind);
        // With no receipt for this history there is nothing to compare against, so the remaining
        // fields are not looked at.
        if (c.kind == Kind::unknown) continue;
        EXPECT_EQ(finding.against.records, c.against);
        EXPECT_EQ(finding.earlier_copy.has_value(), c.earlier_copy);
        const std::string words = quorb::finding_words(finding, quorb::ReceiptSource::this_pc);
        EXPECT_EQ(words.find("この PC が "), 0u) << words;
        EXPECT_NE(words.find(" " + std::to_string(c.against) + " 件目の記録"), std::string::npos)
            << words;
    }
}

TEST(ReceiptText, RoundTripsAndRejectsWhatIsNoReceipt) {
    // The time is a whole minute because the text form carries no seconds; any other value would
    // not come back equal.
    const Receipt r{h("history").substr(0, 24), 7, h("a7"), 1799071320};  // 2027-01-04 14:02 UTC
    const std::string text = quorb::receipt_text(r);
    EXPECT_EQ(text, "QUORB-R1 id=" + h("history").substr(0, 16) +
                        " records=7 newest=" + h("a7").substr(0, 24) + " seen=2027-01-04T14:02Z");
    // As a mail program may hand it back: wrapped, indented, with a word of a later version.
    std::string wrapped = text;
    // Turns the space before "records" into a line break and an indent, so parsing must accept any
    // run of white space between words.
    wrapped.replace(wrapped.find(" records"), 1, "\r\n   ");
    const Receipt back = quorb::parse_receipt_text("  " + wrapped + " extra=1\n");
    // The text carries 16 digits of the identity, fewer than the 24 that seen() keeps, and the
    // check below must still recognise the history from them.
    EXPECT_EQ(back.identity, h("history").substr(0, 16));
    EXPECT_EQ(back.records, 7u);
    EXPECT_EQ(back.newest, h("a7").substr(0, 24));
    EXPECT_EQ(back.seen_utc_seconds, 1799071320);
    EXPECT_EQ(quorb::check_history(facts({"a1", "a2", "a3", "a4", "a5", "a6", "a7"}), {back}).kind,
              Kind::consistent);

    const std::string id = " id=" + h("history").substr(0, 16);
    const std::string newest = " newest=" + h("a7").substr(0, 24);
    // Beyond the empty and the foreign text, each entry spoils one thing in an otherwise good
    // receipt. An unknown word is tolerated above as "extra=1" but refused here as plain "junk".
    for (const std::string& bad : {
             std::string(),
             std::string("hello"),
             "quorb-r1" + id + " records=7" + newest + " seen=2027-01-04T14:02Z",
             "QUORB-R1" + id + newest + " seen=2027-01-04T14:02Z",  // no count
             "QUORB-R1" + id + " records=0" + newest + " seen=2027-01-04T14:02Z",
             "QUORB-R1" + id + " records=-7" + newest + " seen=2027-01-04T14:02Z",
             "QUORB-R1" + id + " records=7x" + newest + " seen=2027-01-04T14:02Z",
             "QUORB-R1" + id + " records=7 newest=abc seen=2027-01-04T14:02Z",  // too short
             "QUORB-R1" + id + " records=7" + newest + " seen=2027-13-04T14:02Z",
             "QUORB-R1" + id + " records=7" + newest,  // no time
             "QUORB-R1 id=XYZ records=7" + newest + " seen=2027-01-04T14:02Z",
             "QUORB-R1" + id + " records=7" + newest + " seen=2027-01-04T14:02Z junk",
         }) {
        SCOPED_TRACE(bad);
        try {
            (void)quorb::parse_receipt_text(bad);
            ADD_FAILURE() << "accepted";
        } catch (const quorb::Error& e) {
            EXPECT_NE(std::string(e.what()).find("受領証の形式が正しくありません"),
                      std::string::npos);
        }
    }
    // Another version of the format gets a message that names it, although the rest of the line is
    // no valid receipt either.
    try {
        (void)quorb::parse_receipt_text("QUORB-R2 id=1 whatever");
        ADD_FAILURE() << "accepted";
    } catch (const quorb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("QUORB-R2"), std::string::npos) << e.what();
    }
}

// Follows one store file through a series of states, so the order of the steps matters: each check
// relies on what the previous ones left in the file.
TEST(ReceiptStore, ToleratesDamageAndStaysBounded) {
    const quorb::test::TempDir dir("quorb_receipts_");
    const fs::path folder = dir / "state";  // made when the first receipt is kept
    const fs::path file = folder / quorb::RECEIPT_STORE_FILE_NAME;
    EXPECT_TRUE(quorb::load_receipts(folder).empty());
    const HistoryFacts two = facts({"a1", "a2"});
    EXPECT_EQ(quorb::check_and_keep(folder, {}, two, 100).kind, Kind::unknown);
    ASSERT_EQ(quorb::load_receipts(folder).size(), 1u);

    // Damaged lines are left out, the good ones still count; a foreign file is no store.
    const std::string good(quorb::as_text(quorb::read_file(file)));
    // The added lines have a non-hex identity, control bytes, a single field, and a good identity
    // with fields missing. The receipt for two records survives among them, which is why a history
    // of one record is then reported as missing something.
    quorb::write_file_atomic(file, quorb::as_bytes(good + "zz 1 aa 5\n\x01\x02garbage\nabc\n" +
                                                   h("x").substr(0, 24) + " 9 \n"));
    EXPECT_EQ(quorb::load_receipts(folder).size(), 1u);
    EXPECT_EQ(quorb::check_with_store(folder, facts({"a1"})).kind, Kind::missing);
    // With foreign bytes in front, even the intact lines behind them are ignored.
    quorb::write_file_atomic(file, quorb::as_bytes("\x89PNG\r\n" + good));
    EXPECT_TRUE(quorb::load_receipts(folder).empty());
    // Keeping writes a sound store again.
    EXPECT_EQ(quorb::check_and_keep(folder, two, facts({"a1", "a2", "a3"}), 200).kind,
              Kind::unknown);
    // One receipt, the new one for three records: the old one for two was not salvaged from the
    // foreign file. The call above answered unknown because it checks against the store as it was
    // before keeping.
    EXPECT_EQ(quorb::load_receipts(folder).size(), 1u);

    // Nor is one whose newest hash is not of our form.
    HistoryFacts odd = facts({"a1", "a2", "a3", "a4"});
    // A receipt for four records would be a second entry beside the one for three, so an unchanged
    // count shows that it was refused.
    odd.hashes.back() = "ABC";
    quorb::check_and_keep(folder, two, odd, 250);
    EXPECT_EQ(quorb::load_receipts(folder).size(), 1u);

    // A history that lacks a seen record is not remembered: the next look warns again.
    EXPECT_EQ(quorb::check_and_keep(folder, two, two, 300).kind, Kind::missing);
    // The receipt for three records is still in the store, so a history of two gives the same
    // warning again.
    EXPECT_EQ(quorb::check_with_store(folder, two).kind, Kind::missing);

    // Bounds: the longest receipts of a history, and the histories seen last.
    std::vector<Receipt> many;
    // One history gets nine receipts with the latest times, then MAX_RECEIPTS other histories get
    // one each, with times rising from 0. This overfills both limits at once.
    for (std::uint64_t n = 1; n <= 9; ++n) many.push_back(seen(n, "r", 1000 + n));
    for (std::size_t i = 0; i < quorb::MAX_RECEIPTS; ++i) {
        many.push_back(seen(1, "r", static_cast<std::int64_t>(i), h(std::to_string(i))));
    }
    const std::string text = quorb::receipt_store_text(many);
    quorb::write_file_atomic(file, quorb::as_bytes(text));
    const auto kept = quorb::load_receipts(folder);
    EXPECT_EQ(kept.size(), quorb::MAX_RECEIPTS);
    const auto of_history = quorb::load_receipts(folder, h("history"));
    ASSERT_EQ(of_history.size(), quorb::MAX_RECEIPTS_PER_HISTORY);
    // Of the counts 1 to 9 the longest stay: with a limit of 4, for example, 6 to 9 would remain,
    // all above 9 - 4 = 5.
    for (const Receipt& r : of_history) EXPECT_GT(r.records, 9 - quorb::MAX_RECEIPTS_PER_HISTORY);
    // The histories seen first went.
    EXPECT_TRUE(quorb::load_receipts(folder, h("0")).empty());
    EXPECT_FALSE(quorb::load_receipts(folder, h(std::to_string(quorb::MAX_RECEIPTS - 1))).empty());
}

// The three ways a holder of the file can hide what happened, against a PC that saw
// the container sealed and unsealed twice; and a container that only grew elsewhere.
class ReceiptsInOperations : public ::testing::Test {
  protected:
    // The state folder decides which PC an operation runs on; the settings and the two streams are
    // shared by both.
    quorb::OperationContext ctx(const fs::path& state) {
        quorb::OperationContext c{settings_, "u", {out_, err_}, {}};
        c.state_folder = state;
        return c;
    }
    // Looks at the container as this PC does and returns the output of that look alone. The look
    // itself can add a receipt to here_, so the order of calls in a test matters.
    std::string verify(const fs::path& container, bool expect_valid = true) {
        out_.str({});
        EXPECT_EQ(quorb::cli_verify_chain(container.string(), ctx(here_)), expect_valid);
        return out_.str();
    }
    // Throws if the name is already taken, so each copy in a test needs its own.
    fs::path copy(const fs::path& from, const std::string& name) {
        fs::copy_file(from, dir_ / name);
        return dir_ / name;
    }

    quorb::Settings settings_{false, false, true};
    std::ostringstream out_, err_;
    // Must be declared before the two state folders, which are built from it. Neither of them is
    // created here.
    const quorb::test::TempDir dir_{"quorb_receipts_ops_"};
    const fs::path here_ = dir_ / "this_pc";
    const fs::path elsewhere_ = dir_ / "other_pc";
};

TEST_F(ReceiptsInOperations, WarnAboutDroppedRewrittenAndRolledBackHistories) {
    const fs::path input = dir_ / "report.txt";
    const fs::path container = dir_ / "report.png";
    quorb::write_file_atomic(input, quorb::as_bytes("quarterly figures"));
    quorb::cli_encrypt(input.string(), "pw", "sealed", ctx(here_));
    // The seal and the two unseals write one record each, so the container ends with three and
    // "earlier.png" is the state after two.
    ASSERT_EQ(quorb::cli_decrypt(container.string(), "pw", "first look", ctx(here_)), 0);
    const fs::path earlier = copy(container, "earlier.png");
    ASSERT_EQ(quorb::cli_decrypt(container.string(), "pw", "second look", ctx(here_)), 0);
    // The output has not been emptied since the start, so this covers the seal and both unseals.
    EXPECT_EQ(out_.str().find("Warning"), std::string::npos) << out_.str();

    const fs::path dropped = copy(container, "dropped.png");
    // Leaves the first two of three records, the same length as the earlier copy; the loop below
    // therefore expects the same words for both.
    quorb::test::rewrite_history(dropped, quorb::test::drop_newest_record);
    const fs::path edited = copy(container, "edited.png");
    // Rehashing keeps the chain consistent in itself, so the verdict stays "intact" and the
    // receipts alone reveal the edit. Editing the first record must not make the history look like
    // an unknown one, or no warning would come.
    quorb::test::rewrite_history(edited, [](quorb::Blockchain& chain) {
        quorb::test::edit_memo_and_rehash(chain, 0, "nothing to see");
    });
    // Index 1 is the second record: the receipt for one record still fits, the later ones do not.
    const fs::path edited_second = copy(container, "edited_second.png");
    quorb::test::rewrite_history(edited_second, [](quorb::Blockchain& chain) {
        quorb::test::edit_memo_and_rehash(chain, 1, "nothing to see");
    });

    const std::string intact = "ブロックチェーンは整合しています。\n";
    // An exact comparison: a history that agrees with its receipts adds nothing to the verdict.
    EXPECT_EQ(verify(container), intact);
    for (const fs::path& shorter : {earlier, dropped}) {
        const std::string said = verify(shorter);
        EXPECT_EQ(said.find(intact), 0u) << said;  // the verdict first, and as specified
        EXPECT_NE(said.find("Warning: この PC が "), std::string::npos) << said;
        EXPECT_NE(said.find("3 件目の記録がありません（"), std::string::npos) << said;
        EXPECT_NE(said.find("2 件の古い版です）"), std::string::npos) << said;
    }
    for (const fs::path& rewritten : {edited, edited_second}) {
        for (int look = 0; look < 2; ++look) {  // not remembered: it warns every time
            const std::string said = verify(rewritten);
            EXPECT_EQ(said.find(intact), 0u) << said;
            EXPECT_NE(said.find("件目の記録と一致しません"), std::string::npos) << said;
        }
    }
    // The listing says it on the error stream, its JSON alone on the output.
    out_.str({});
    err_.str({});
    // A warning does not change the return code, and the output must still begin with the JSON
    // array.
    EXPECT_EQ(quorb::tallyglass(earlier.string(), ctx(here_)), 0);
    EXPECT_EQ(out_.str().front(), '[');
    EXPECT_EQ(out_.str().find("Warning"), std::string::npos);
    EXPECT_EQ(err_.str().find("Warning: この PC が "), 0u) << err_.str();

    // The seal and the unseal of such a copy say it too, after their own line.
    out_.str({});
    ASSERT_EQ(quorb::cli_decrypt(dropped.string(), "pw", "", ctx(here_)), 0);
    EXPECT_NE(out_.str().find("Decryption completed: "), std::string::npos);
    EXPECT_GT(out_.str().find("Warning: この PC が "), out_.str().find("Decryption completed: "))
        << out_.str();

    // Sealed again on another PC: it only grew, and this PC accepts and keeps it.
    const fs::path grown = copy(container, "grown.png");
    // The input is called "grown.txt" so that its seal lands on "grown.png" and takes over the
    // three records there, adding a fourth. The receipt for that goes to the other PC's folder.
    quorb::write_file_atomic(dir_ / "grown.txt", quorb::as_bytes("new figures"));
    quorb::cli_encrypt((dir_ / "grown.txt").string(), "pw2", "other PC", ctx(elsewhere_));
    // The first three records are unchanged, so there is no warning. This look also stores a
    // receipt for four records here, which the next line depends on: the original container has
    // three.
    EXPECT_EQ(verify(grown), intact);
    // Now the container left behind here is the earlier copy.
    EXPECT_NE(verify(container).find("4 件目の記録がありません"), std::string::npos);
}

// No state folder: nothing is read or written, and nothing is said. A state folder that
// cannot be made costs the receipts only.
TEST_F(ReceiptsInOperations, WithoutAUsableStateFolderNothingIsKept) {
    const fs::path input = dir_ / "a.txt";
    quorb::write_file_atomic(input, quorb::as_bytes("x"));
    quorb::cli_encrypt(input.string(), "pw", "", ctx({}));
    EXPECT_FALSE(fs::exists(here_));
    // A plain file at this path keeps the folder from being created, yet the unseal and the check
    // must still succeed, and without a warning.
    quorb::write_file_atomic(here_, quorb::as_bytes("a file where the folder should be"));
    EXPECT_EQ(quorb::cli_decrypt((dir_ / "a.png").string(), "pw", "", ctx(here_)), 0);
    EXPECT_TRUE(quorb::cli_verify_chain((dir_ / "a.png").string(), ctx(here_)));
    EXPECT_EQ(out_.str().find("Warning"), std::string::npos) << out_.str();
}

}  // namespace
