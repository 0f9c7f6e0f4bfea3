#pragma once
// Rewrites a container's history without the password, as anyone holding the file
// can: the chain is plain text inside the container, and its hashes have no key.
#include <filesystem>
#include <functional>
#include <string>

#include "sealing/history/history_chain.hpp"

namespace quorb::test {

void rewrite_history(const std::filesystem::path& container,
                     const std::function<void(Blockchain&)>& change);

// The newest record left out.
void drop_newest_record(Blockchain& chain);

// Record `index`'s memo replaced, and it and every later record linked and hashed
// again, so that the chain check finds nothing.
void edit_memo_and_rehash(Blockchain& chain, std::size_t index, const std::string& memo);

}  // namespace quorb::test
