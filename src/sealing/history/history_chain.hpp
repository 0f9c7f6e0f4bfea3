#pragma once
// The history chain: one hash-linked record per seal or unseal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sealing/history/timestamp.hpp"
#include "support/json_text.hpp"

namespace quorb {

class Block {
  public:
    // A new record made now (UTC); its hash is computed at once.
    Block(std::string data, std::string previous_hash, std::string operation_type,
          std::string file_hash, std::string user, std::string memo);
    // A new record made at `timestamp`; its hash is computed at once.
    static Block made_at(Timestamp timestamp, std::string data, std::string previous_hash,
                         std::string operation_type, std::string file_hash, std::string user,
                         std::string memo);
    // A record as read from stored JSON; nothing is recomputed.
    Block(Timestamp timestamp, std::string data, std::string previous_hash,
          std::string operation_type, std::string file_hash, std::string user, std::string memo,
          std::string hash);

    std::string calculate_hash() const;  // throws quorb::Error for text without a UTF-8 form
    Json to_dict() const;

    Timestamp timestamp;
    std::string data;
    std::string previous_hash;
    std::string operation_type;
    std::string file_hash;
    std::string user;
    std::string memo;
    std::string hash;
};

// Where a chain breaks: the first record, in chain order, that does not link to the one
// before it ("0" for the first) or whose hash is not its own.
struct ChainBreak {
    std::size_t index = 0;
    // The record's text has no UTF-8 form, so it has no hash to compare.
    bool hashless = false;
};

class Blockchain {
  public:
    void add_block(Block new_block);
    std::string to_json() const;
    static Blockchain from_json(std::string_view text);  // throws quorb::Error
    // Throws quorb::Error, naming the field, when the chain first breaks at a hashless record.
    bool is_chain_valid() const;
    std::optional<ChainBreak> first_break() const;

    // The hash a new record links to: the last record's hash, "0" when empty.
    std::string last_hash() const;

    std::vector<Block> chain;
};

}  // namespace quorb
