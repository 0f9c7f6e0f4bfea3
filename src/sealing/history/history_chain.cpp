/*
 * Models a file's history as a list of records in which each one stores its predecessor's hash and
 * a SHA-256 over its own fields. New records get their link and hash in add_block(); to_json() and
 * from_json() carry the list to and from its stored text. Reading checks the form of the records
 * but not their hashes, so a loaded chain proves nothing until first_break() or is_chain_valid()
 * has walked it.
 */
#include "sealing/history/history_chain.hpp"

#include <utility>

#include "sealing/history/history_bounds.hpp"
#include "support/error.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace quorb {
namespace {

// Member names in field order: the JSON form and, without "hash", the hash input.
constexpr const char* kTimestamp = "timestamp";
constexpr const char* kData = "data";
constexpr const char* kPreviousHash = "previous_hash";
constexpr const char* kOperationType = "operation_type";
constexpr const char* kFileHash = "file_hash";
constexpr const char* kUser = "user";
constexpr const char* kMemo = "memo";
constexpr const char* kHash = "hash";

// Counts from 1 for people: index 0 is reported as "history record 1".
std::string record_label(std::size_t index) {
    return "history record " + std::to_string(index + 1);
}

// The reference points into `record`, so it is valid only as long as that JSON value lives.
const std::string& text_member(const Json& record, const char* name, std::size_t index) {
    const auto it = record.find(name);
    if (it == record.end()) {
        throw Error(record_label(index) + " lacks the member \"" + name + "\"");
    }
    if (!it->is_string()) {
        throw Error(record_label(index) + ": the member \"" + name + "\" is not a string");
    }
    return it->get_ref<const std::string&>();
}

// The stored hash is taken over as it stands, not recomputed, so that first_break() can later
// compare it with the fields. Members this function does not name are ignored.
Block read_block(const Json& record, std::size_t index) {
    if (!record.is_object()) throw Error(record_label(index) + " is not a JSON object");
    std::string data = text_member(record, kData, index);
    std::string previous_hash = text_member(record, kPreviousHash, index);
    std::string operation_type = text_member(record, kOperationType, index);
    std::string file_hash = text_member(record, kFileHash, index);
    std::string user = text_member(record, kUser, index);
    std::string memo = text_member(record, kMemo, index);
    const auto timestamp =
        parse_timestamp(text_member(record, kTimestamp, index), TimestampSyntax::Stored);
    if (!timestamp) {
        throw Error(record_label(index) +
                    ": the timestamp is not of the form YYYY-MM-DD HH:MM:SS.ffffff+HH:MM");
    }
    std::string hash = text_member(record, kHash, index);
    return Block(*timestamp, std::move(data), std::move(previous_hash), std::move(operation_type),
                 std::move(file_hash), std::move(user), std::move(memo), std::move(hash));
}

}  // namespace

Block::Block(std::string data, std::string previous_hash, std::string operation_type,
             std::string file_hash, std::string user, std::string memo)
    : Block(made_at(now_utc(), std::move(data), std::move(previous_hash), std::move(operation_type),
                    std::move(file_hash), std::move(user), std::move(memo))) {}

Block Block::made_at(Timestamp timestamp, std::string data, std::string previous_hash,
                     std::string operation_type, std::string file_hash, std::string user,
                     std::string memo) {
    // The hash covers the other fields, so the block is first built with an empty one and hashed
    // once they are in place.
    Block block(timestamp, std::move(data), std::move(previous_hash), std::move(operation_type),
                std::move(file_hash), std::move(user), std::move(memo), std::string());
    block.hash = block.calculate_hash();
    return block;
}

Block::Block(Timestamp timestamp, std::string data, std::string previous_hash,
             std::string operation_type, std::string file_hash, std::string user, std::string memo,
             std::string hash)
    : timestamp(timestamp),
      data(std::move(data)),
      previous_hash(std::move(previous_hash)),
      operation_type(std::move(operation_type)),
      file_hash(std::move(file_hash)),
      user(std::move(user)),
      memo(std::move(memo)),
      hash(std::move(hash)) {}

// Joins the timestamp and the six texts in this fixed order, leaving out `hash` itself. Changing
// the order, the fields or the timestamp's format would make the hashes in existing containers
// stop matching.
std::string Block::calculate_hash() const {
    // The names serve only the error message; they are not part of the hash input.
    const std::pair<const char*, const std::string*> fields[] = {
        {kData, &data},
        {kPreviousHash, &previous_hash},
        {kOperationType, &operation_type},
        {kFileHash, &file_hash},
        {kUser, &user},
        {kMemo, &memo},
    };
    std::string input = format_timestamp(timestamp);
    for (const auto& [name, text] : fields) {
        // The hash is defined over UTF-8; a text without that form has no hash.
        if (!is_valid_utf8(*text)) {
            throw Error(std::string("the history field \"") + name + "\" is not valid UTF-8 text");
        }
        input += *text;
    }
    return sha256_hex(as_bytes(input));
}

Json Block::to_dict() const {
    Json record = Json::object();
    record[kTimestamp] = format_timestamp(timestamp);
    record[kData] = data;
    record[kPreviousHash] = previous_hash;
    record[kOperationType] = operation_type;
    record[kFileHash] = file_hash;
    record[kUser] = user;
    record[kMemo] = memo;
    record[kHash] = hash;
    return record;
}

// Whatever link and hash the block came with are replaced. The link must be set first because it
// is part of the hash input.
void Blockchain::add_block(Block new_block) {
    new_block.previous_hash = last_hash();
    new_block.hash = new_block.calculate_hash();
    chain.push_back(std::move(new_block));
}

std::string Blockchain::to_json() const {
    Json records = Json::array();
    for (const Block& block : chain) records.push_back(block.to_dict());
    return to_stored_json(records);
}

Blockchain Blockchain::from_json(std::string_view text) {
    const Json value = parse_history_json(text);
    if (!value.is_array()) throw Error("the history is not a JSON array");
    Blockchain result;
    result.chain.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) result.chain.push_back(read_block(value[i], i));
    return result;
}

// Returns false for a wrong link or hash, but throws when a record's text cannot be hashed at all,
// so callers must expect both.
bool Blockchain::is_chain_valid() const {
    // first_break() swallowed the error to report a position; computing the hash again throws it
    // with the field's name.
    const std::optional<ChainBreak> broken = first_break();
    // The field without a UTF-8 form is named by the hash that cannot be computed.
    if (broken && broken->hashless) (void)chain[broken->index].calculate_hash();
    return !broken;
}

// Walks from the oldest record and stops at the first fault. If the memo of record 1 is altered,
// its own hash no longer matches and the result has index 0; if that hash is recomputed too, the
// link in record 2 fails and the result has index 1. An empty chain has no break.
std::optional<ChainBreak> Blockchain::first_break() const {
    // The first record is checked too: it must start the chain and match its own hash,
    // otherwise its memo, user or time could be altered unnoticed.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Block& block = chain[i];
        // The first record has no predecessor and must carry "0", the value last_hash() gives for
        // an empty chain; the two have to stay the same.
        if (block.previous_hash != (i == 0 ? std::string("0") : chain[i - 1].hash)) {
            return ChainBreak{i, false};
        }
        try {
            if (block.calculate_hash() != block.hash) return ChainBreak{i, false};
        } catch (const Error&) {
            // Marks a record whose hash cannot be computed, as opposed to one whose hash differs.
            return ChainBreak{i, true};
        }
    }
    return std::nullopt;
}

std::string Blockchain::last_hash() const {
    return chain.empty() ? "0" : chain.back().hash;
}

}  // namespace quorb
