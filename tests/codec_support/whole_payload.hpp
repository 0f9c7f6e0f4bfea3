#pragma once
// The sealed payload built or read whole.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "sealing/history/payload.hpp"
#include "support/bytes.hpp"
#include "support/progress.hpp"

namespace quorb {

// crypto section + marker + chain JSON text.
Bytes assemble_payload(ByteView crypto_section, std::string_view chain_json);

// Reads a container: (payload, the sealed file's extension from text_metadata or "").
// The codec's warning line goes to `out`.
std::pair<Bytes, std::string> load_data(const std::filesystem::path& file_path, std::ostream& out,
                                        const Progress& progress = {});

}  // namespace quorb
