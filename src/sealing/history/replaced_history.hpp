#pragma once
// The history of a container a seal is about to replace. Its content is discarded, so
// only the history at its end is read where the layout allows (read_payload_tail):
// damage elsewhere in it no longer matters. Where the tail cannot be read that way, the
// container is read whole as before.
#include <filesystem>
#include <ostream>

#include "sealing/history/payload.hpp"
#include "support/progress.hpp"

namespace quorb {

// What load_chain_section() gives for the history; `container` then holds the record,
// the payload's length and the blocks repaired in the tail, but no stream digest.
ChainRead load_replaced_history(const std::filesystem::path& file_path, std::ostream& out,
                                const Progress& progress = {});

}  // namespace quorb
