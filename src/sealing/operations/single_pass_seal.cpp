#include "sealing/operations/single_pass_seal.hpp"

#include "container/container.hpp"
#include "sealing/crypto/cipher.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"

namespace quorb {
std::optional<ContainerPlan> expected_seal_plan(std::uint64_t file_size, const std::string& user,
                                                const std::string& memo) {
    const std::string digest(64, '0');
    Blockchain chain;
    try {
        // Any time has the length of the real one.
        chain.add_block(
            Block::made_at(Timestamp{}, digest, chain.last_hash(), "Encrypt", digest, user, memo));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    ContainerPlan plan;
    plan.payload_length = SALT_SIZE + NONCE_SIZE + file_size + TAG_SIZE + BLOCKCHAIN_HEADER.size() +
                          chain.to_json().size();
    plan.compressed_length = stored_stream_length(plan.payload_length);
    plan.original_sha256 = digest;
    plan.compressed_sha256 = digest;
    return plan;
}

}  // namespace quorb
