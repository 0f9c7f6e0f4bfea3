/*
 * Reduces a history to an identity and its ordered record hashes, shortens those into a receipt,
 * and later compares receipts with the history as it then stands. Both history_facts functions
 * must hash the same time text, because check_history picks out the receipts of a history by its
 * identity. A receipt pins one position: its newest hash belongs at index records - 1. The
 * resulting finding becomes a sentence through finding_words, while receipt_text and
 * parse_receipt_text carry a receipt as one line of text. Nothing here recomputes a record's hash;
 * the stored ones are taken as they stand.
 */
#include "sealing/history/history_receipts.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "sealing/history/history_chain.hpp"
#include "sealing/history/timestamp.hpp"
#include "support/bytes.hpp"
#include "support/error.hpp"
#include "support/platform/environment.hpp"
#include "support/sha256.hpp"

namespace quorb {
namespace {

// The line break keeps the two parts apart, so that moving characters from one to the other
// changes the hashed text. Changing this layout would change each identity, and stored receipts
// would no longer match their histories.
std::string identity_of(const std::string& timestamp_text, const std::string& file_hash) {
    return sha256_hex(as_bytes(timestamp_text + "\n" + file_hash));
}

// A missing member and one that is not a string both give an empty text, so odd JSON does not
// throw here.
std::string text_member(const Json& record, const char* name) {
    if (!record.is_object()) return {};
    const auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Shorter hashes than these would let a made-up history match by chance.
constexpr std::size_t kShortestIdentity = 12;
// Applies to the newest hash of a pasted receipt; hash_matches itself asks only for
// kShortestIdentity digits.
constexpr std::size_t kShortestHash = 16;
// What the text form carries: enough against a forged match, short enough for a mail.
constexpr std::size_t kTextIdentityDigits = 16;
// Both text lengths must stay at or above the shortest lengths that parse_receipt_text accepts,
// here 16 against 12 and 24 against 16.
constexpr std::size_t kTextHashDigits = 24;

// True for an empty text as well, so callers check the length themselves.
bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string count_text(std::uint64_t n) {
    return std::to_string(n);
}

const char* const kBadReceipt =
    "受領証の形式が正しくありません。「QUORB-R1」で始まる受領証の文字列をそのまま貼り付けて"
    "ください。";

}  // namespace

HistoryFacts history_facts(const Blockchain& chain) {
    HistoryFacts facts;
    if (chain.chain.empty()) return facts;
    const Block& first = chain.chain.front();
    facts.identity = identity_of(format_timestamp(first.timestamp), first.file_hash);
    facts.hashes.reserve(chain.chain.size());
    for (const Block& block : chain.chain) facts.hashes.push_back(block.hash);
    return facts;
}

HistoryFacts history_facts_from_json(const Json& records) {
    HistoryFacts facts;
    if (!records.is_array() || records.empty()) return facts;
    const Json& first = records.front();
    // As the chain reader would write the time again, so both readings agree.
    const std::string stored_time = text_member(first, "timestamp");
    // A time that cannot be parsed is hashed as it is written, so the history still gets an
    // identity.
    const auto parsed = parse_timestamp(stored_time, TimestampSyntax::Stored);
    facts.identity = identity_of(parsed ? format_timestamp(*parsed) : stored_time,
                                 text_member(first, "file_hash"));
    facts.hashes.reserve(records.size());
    // A record without a hash keeps its place as an empty entry, so that record number n stays at
    // index n - 1. A receipt pointing at that entry cannot match it and counts as rewritten.
    for (const Json& record : records) facts.hashes.push_back(text_member(record, "hash"));
    return facts;
}

Receipt receipt_of(const HistoryFacts& facts, std::int64_t seen_utc_seconds,
                   std::size_t hex_digits) {
    Receipt receipt;
    receipt.identity = facts.identity.substr(0, hex_digits);
    receipt.records = facts.hashes.size();
    // An empty history leaves newest empty, since back() needs at least one element.
    if (!facts.hashes.empty()) receipt.newest = facts.hashes.back().substr(0, hex_digits);
    receipt.seen_utc_seconds = seen_utc_seconds;
    return receipt;
}

// The arguments are not interchangeable: a 16-digit start matches its 64-digit hash, but not the
// other way round. An empty or very short text matches nothing.
bool hash_matches(std::string_view shortened, std::string_view full) {
    return shortened.size() >= kShortestIdentity && full.size() >= shortened.size() &&
           full.substr(0, shortened.size()) == shortened;
}

bool is_warning(const ReceiptFinding& finding) {
    using Kind = ReceiptFinding::Kind;
    return finding.kind == Kind::missing || finding.kind == Kind::rewritten ||
           finding.kind == Kind::other_history;
}

// Sorts the matching receipts into three groups in one pass. With five records now, a receipt for
// seven is missing, while one for three is compared with hashes[2] and is either held or
// rewritten. The pointers refer into `receipts`, and the chosen ones are copied into the finding
// before returning.
ReceiptFinding check_history(const HistoryFacts& facts, const std::vector<Receipt>& receipts) {
    ReceiptFinding finding;
    finding.records_now = facts.hashes.size();
    if (facts.identity.empty()) return finding;
    const Receipt* longest_missing = nullptr;
    const Receipt* first_rewritten = nullptr;
    const Receipt* longest_held = nullptr;
    const Receipt* equal_now = nullptr;
    for (const Receipt& r : receipts) {
        // Skipping zero counts also keeps records - 1 below from wrapping round.
        if (r.records == 0 || !hash_matches(r.identity, facts.identity)) continue;
        if (r.records > finding.records_now) {
            if (!longest_missing || r.records > longest_missing->records ||
                (r.records == longest_missing->records &&
                 r.seen_utc_seconds > longest_missing->seen_utc_seconds)) {
                longest_missing = &r;
            }
        } else if (!hash_matches(r.newest, facts.hashes[r.records - 1])) {
            // The smallest count is kept, which is the earliest seen position known to differ.
            if (!first_rewritten || r.records < first_rewritten->records) first_rewritten = &r;
        } else {
            if (!longest_held || r.records > longest_held->records) longest_held = &r;
            if (r.records == finding.records_now) equal_now = &r;
        }
    }
    using Kind = ReceiptFinding::Kind;
    // A seen record that is now another one says more than one that is gone.
    if (first_rewritten) {
        finding.kind = Kind::rewritten;
        finding.against = *first_rewritten;
    } else if (longest_missing) {
        finding.kind = Kind::missing;
        finding.against = *longest_missing;
        // Only a receipt for exactly the present count, with a matching newest hash, shows that
        // the history once ended here.
        if (equal_now) finding.earlier_copy = *equal_now;
    } else if (longest_held) {
        finding.kind = Kind::consistent;
        finding.against = *longest_held;
    }
    return finding;
}

std::string seen_time_text(std::int64_t utc_seconds) {
    // The offset is looked up for the moment seen, not for now, so it can differ between two
    // receipts.
    const Timestamp local{utc_seconds * 1000000, local_utc_offset_minutes(utc_seconds)};
    return format_timestamp(local).substr(0, 16);  // to the minute
}

std::string finding_words(const ReceiptFinding& finding, ReceiptSource source) {
    const std::string who = source == ReceiptSource::this_pc ? "この PC" : "受領証の PC";
    const Receipt& r = finding.against;
    const std::string seen = who + " が " + seen_time_text(r.seen_utc_seconds) + " に見た " +
                             count_text(r.records) + " 件目の記録";
    using Kind = ReceiptFinding::Kind;
    switch (finding.kind) {
        case Kind::unknown:
            return {};
        case Kind::consistent:
            if (source == ReceiptSource::this_pc) return seen + "まで、そのまま含まれています";
            return "受領証と一致します（" + seen + "まで、そのまま含まれています）";
        case Kind::missing:
            if (finding.earlier_copy) {
                return seen + "がありません（" +
                       seen_time_text(finding.earlier_copy->seen_utc_seconds) + " に見た " +
                       count_text(finding.records_now) + " 件の古い版です）";
            }
            return seen + "がありません（この履歴は " + count_text(finding.records_now) + " 件）";
        case Kind::rewritten:
            return seen + "と一致しません（書き換えられたか、古い版から別に続けられた履歴です）";
        case Kind::other_history:
            return "この受領証は別の履歴のものです（照合できません）";
    }
    return {};
}

std::string receipt_text(const Receipt& receipt) {
    // Division truncates towards zero, so a negative remainder takes one more minute off to round
    // down: -30 seconds gives minute -1, not 0.
    const std::int64_t minutes =
        receipt.seen_utc_seconds / 60 - (receipt.seen_utc_seconds % 60 < 0 ? 1 : 0);
    // "YYYY-MM-DD HH:MM" of the UTC time, written with "T" and "Z" as one word.
    std::string when = format_timestamp(Timestamp{minutes * 60 * 1000000, 0}).substr(0, 16);
    when[10] = 'T';
    return std::string(RECEIPT_TEXT_PREFIX) +
           " id=" + receipt.identity.substr(0, kTextIdentityDigits) +
           " records=" + count_text(receipt.records) +
           " newest=" + receipt.newest.substr(0, kTextHashDigits) + " seen=" + when + "Z";
}

// The prefix must come first, but the four fields may follow in any order. If a key is repeated,
// the later value replaces the earlier one.
Receipt parse_receipt_text(std::string_view text) {
    // A mail may wrap the line or add blanks: any white space separates the words.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (at < text.size()) {
        while (at < text.size() && blank(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !blank(text[end])) ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    if (words.empty() || words.front() != RECEIPT_TEXT_PREFIX) {
        // A short first word such as QUORB-R2 is reported as an unsupported format; other text
        // gets the general message.
        if (!words.empty() && words.front().substr(0, 7) == "QUORB-R" &&
            words.front().size() < 16) {
            throw Error("この受領証の形式（" + std::string(words.front()) +
                        "）には対応していません。新しい版のプログラムで照合してください。");
        }
        throw Error(kBadReceipt);
    }
    Receipt receipt;
    bool has_id = false, has_records = false, has_newest = false, has_seen = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::size_t eq = word.find('=');
        // Even an unknown word must have the key=value form.
        if (eq == std::string_view::npos) throw Error(kBadReceipt);
        const std::string_view key = word.substr(0, eq);
        const std::string_view value = word.substr(eq + 1);
        if (key == "id") {
            if (value.size() < kShortestIdentity || value.size() > 64 || !is_lower_hex(value)) {
                throw Error(kBadReceipt);
            }
            receipt.identity = std::string(value);
            has_id = true;
        } else if (key == "records") {
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), receipt.records);
            // The order matters: an empty value already fails in from_chars, so front() is not
            // reached for it. Comparing `end` rejects trailing characters, as in 12x, and a number
            // too large for the field sets `ec`.
            if (ec != std::errc() || end != value.data() + value.size() || receipt.records == 0 ||
                value.front() == '+') {
                throw Error(kBadReceipt);
            }
            has_records = true;
        } else if (key == "newest") {
            if (value.size() < kShortestHash || value.size() > 64 || !is_lower_hex(value)) {
                throw Error(kBadReceipt);
            }
            receipt.newest = std::string(value);
            has_newest = true;
        } else if (key == "seen") {
            // YYYY-MM-DDTHH:MMZ, read through the history's own time reader.
            if (value.size() != 17 || value[10] != 'T' || value[16] != 'Z')
                throw Error(kBadReceipt);
            std::string stored(value.substr(0, 16));
            stored[10] = ' ';
            // The text form has no seconds, so they are filled in as zero with a UTC offset:
            // 2027-01-04T14:02Z is read as 2027-01-04 14:02:00.000000+00:00. A receipt passed on
            // as text therefore comes back rounded down to the minute.
            const auto when = parse_timestamp(stored + ":00.000000+00:00", TimestampSyntax::Stored);
            if (!when) throw Error(kBadReceipt);
            receipt.seen_utc_seconds = when->utc_micros / 1000000;
            has_seen = true;
        }
        // Other words are what a later version adds; this one goes by the four it knows.
    }
    if (!has_id || !has_records || !has_newest || !has_seen) throw Error(kBadReceipt);
    return receipt;
}

}  // namespace quorb
