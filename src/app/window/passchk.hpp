#pragma once
// The memo check of the window's seal.
#include <string_view>

namespace quorb {

// True when `password` occurs in `memo` as one contiguous run, compared exactly
// (case counts, no normalisation, no pattern characters). An empty password occurs everywhere.
bool passchk(std::string_view memo, std::string_view password);

}  // namespace quorb
