#pragma once
// Large buffers are first touched right after they are allocated; on Linux,
// transparent huge pages cut the cost of those page faults by a large factor.
#include "support/bytes.hpp"

namespace quorb {

// Asks the kernel to back the buffer's whole capacity with huge pages where it
// can. Call before the buffer is first written; a no-op on other systems and for
// small buffers.
void prefer_huge_pages(Bytes& buffer);

}  // namespace quorb
