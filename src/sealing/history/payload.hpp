#pragma once
// The sealed payload: crypto section, marker, chain section.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "container/container.hpp"
#include "sealing/history/chain_section_sink.hpp"
#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

inline constexpr std::string_view BLOCKCHAIN_HEADER = "BLOCKCHAIN_DATA_START\n";

struct PayloadParts {
    ByteView crypto_section;  // before the first marker
    ByteView chain_section;   // after it, to the end
};

// Splits at the first marker; nullopt when the payload holds none.
std::optional<PayloadParts> split_payload(ByteView payload);

// The sealed file's extension from the record's text_metadata, or "".
std::string record_extension(const ContainerRecord& record);

// A container read for its history alone: the crypto section is not kept.
struct ChainRead {
    StreamedContainer container;
    std::string extension;  // as record_extension gives it
    ChainSectionSink chain;
    ContainerHealth health;  // how much of the error-correction margin the damage used
};

// Reads a container as a stream, keeping only its chain section. The codec's warning
// line goes to `out`. A container whose record was stripped is read with the record
// recovered from its pixels.
ChainRead load_chain_section(const std::filesystem::path& file_path, std::ostream& out,
                             const Progress& progress = {});

}  // namespace quorb
