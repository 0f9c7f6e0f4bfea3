#include "sealing/payload.hpp"

#include "container/png_encoder.hpp"

namespace quorb {

std::optional<PayloadParts> split_payload(ByteView payload) {
    const std::size_t at = as_text(payload).find(BLOCKCHAIN_HEADER);
    if (at == std::string_view::npos) return std::nullopt;
    return PayloadParts{payload.first(at), payload.subspan(at + BLOCKCHAIN_HEADER.size())};
}

Bytes assemble_payload(ByteView crypto_section, std::string_view chain_json) {
    Bytes payload;
    payload.reserve(crypto_section.size() + BLOCKCHAIN_HEADER.size() + chain_json.size());
    payload.insert(payload.end(), crypto_section.begin(), crypto_section.end());
    const ByteView marker = as_bytes(BLOCKCHAIN_HEADER);
    payload.insert(payload.end(), marker.begin(), marker.end());
    const ByteView chain = as_bytes(chain_json);
    payload.insert(payload.end(), chain.begin(), chain.end());
    return payload;
}

namespace {

std::string extension_of(const Json& record) {
    if (!record.is_object()) return {};
    const auto it = record.find("text_metadata");
    // Only a text names an extension; anything else counts as none.
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::pair<Bytes, std::string> load_data(const std::filesystem::path& file_path, std::ostream& out,
                                        const Progress& progress) {
    LoadedContainer loaded = load_binary_from_png(file_path, out, progress);
    std::string extension = extension_of(loaded.record);
    return {std::move(loaded.data), std::move(extension)};
}

ChainRead load_chain_section(const std::filesystem::path& file_path, std::ostream& out,
                             const Progress& progress) {
    ChainRead read;
    read.container = stream_binary_from_png(file_path, read.chain, out, progress);
    read.extension = extension_of(read.container.record);
    return read;
}

}  // namespace quorb
