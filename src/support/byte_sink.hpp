#pragma once
// Where a writing stage hands its output: the next bytes, in order. The view is valid
// only during the call.
#include <functional>

#include "support/bytes.hpp"

namespace quorb {

using ByteSink = std::function<void(ByteView)>;

}  // namespace quorb
