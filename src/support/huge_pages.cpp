/*
 * Passes a buffer's whole capacity, not its size, to advise_huge_pages.
 */
#include "support/huge_pages.hpp"

#include "support/platform/process.hpp"

namespace quorb {

void prefer_huge_pages(Bytes& buffer) {
    advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace quorb
