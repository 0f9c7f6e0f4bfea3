/*
 * Joins the three parts of a sealed payload in memory, and reads a payload back by streaming a
 * container into a growing buffer, with the extension taken from the record that the read returns.
 */
#include "codec_support/whole_payload.hpp"

#include "codec_support/appending_sink.hpp"
#include "container/container_reader.hpp"
#include "container/payload_sink.hpp"

namespace quorb {

Bytes assemble_payload(ByteView crypto_section, std::string_view chain_json) {
    Bytes payload;
    // Reserving the exact sum of the three parts lets the inserts below run without reallocating.
    payload.reserve(crypto_section.size() + BLOCKCHAIN_HEADER.size() + chain_json.size());
    payload.insert(payload.end(), crypto_section.begin(), crypto_section.end());
    const ByteView marker = as_bytes(BLOCKCHAIN_HEADER);
    payload.insert(payload.end(), marker.begin(), marker.end());
    const ByteView chain = as_bytes(chain_json);
    payload.insert(payload.end(), chain.begin(), chain.end());
    return payload;
}

std::pair<Bytes, std::string> load_data(const std::filesystem::path& file_path, std::ostream& out,
                                        const Progress& progress) {
    Bytes data;
    AppendingSink sink(data);
    const StreamedContainer read = stream_binary_from_png(file_path, sink, out, progress);
    return {std::move(data), record_extension(read.record)};
}

}  // namespace quorb
