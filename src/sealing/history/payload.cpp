#include "sealing/history/payload.hpp"

namespace quorb {

std::optional<PayloadParts> split_payload(ByteView payload) {
    const std::size_t at = as_text(payload).find(BLOCKCHAIN_HEADER);
    if (at == std::string_view::npos) return std::nullopt;
    return PayloadParts{payload.first(at), payload.subspan(at + BLOCKCHAIN_HEADER.size())};
}

std::string record_extension(const ContainerRecord& record) {
    // Only a text names an extension; anything else counts as none.
    return record.extension().value_or(std::string());
}

ChainRead load_chain_section(const std::filesystem::path& file_path, std::ostream& out,
                             const Progress& progress) {
    ChainRead read;
    // Only the history is wanted: the stream's digest vouches for its data, the chunks'
    // CRC-32s for the parity bytes, so the parity is checked only where either differs.
    read.container =
        stream_binary_from_png(file_path, read.chain, out, progress,
                               ParityCheck::when_digest_differs, MissingRecord::recover);
    read.health = health_after_reading(file_path, read.container, progress);
    read.extension = record_extension(read.container.record);
    return read;
}

}  // namespace quorb
