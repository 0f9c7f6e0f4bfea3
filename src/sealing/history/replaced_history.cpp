#include "sealing/history/replaced_history.hpp"

#include <optional>

#include "container/container.hpp"
#include "sealing/history/history_bounds.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

std::optional<ChainRead> history_from_tail(const std::filesystem::path& file_path,
                                           const Progress& progress) {
    // The marker and a history as long as any may be.
    const std::size_t longest = BLOCKCHAIN_HEADER.size() + MAX_HISTORY_BYTES;
    std::optional<PayloadTail> tail =
        read_payload_tail(file_path, BLOCKCHAIN_HEADER, longest, progress);
    if (!tail) return std::nullopt;
    ChainRead read;
    read.chain.write(tail->bytes);
    const std::optional<ByteView> section = read.chain.section();
    // A section that is not JSON is left to the whole reading, which reports it.
    if (!section || !Json::accept(as_text(*section))) return std::nullopt;
    read.container.record = std::move(tail->record);
    read.container.data_length = tail->payload_length;
    read.container.corrected_blocks = tail->corrected_blocks;
    read.extension = record_extension(read.container.record);
    return read;
}

}  // namespace

ChainRead load_replaced_history(const std::filesystem::path& file_path, std::ostream& out,
                                const Progress& progress) {
    try {
        if (auto read = history_from_tail(file_path, progress)) return std::move(*read);
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // read whole below, which reports what is wrong
    }
    return load_chain_section(file_path, out, progress);
}

}  // namespace quorb
