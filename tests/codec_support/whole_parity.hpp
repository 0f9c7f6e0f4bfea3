#pragma once
// Reed–Solomon protection of a whole buffer at once.
#include "support/bytes.hpp"

namespace quorb {

// Each 223-byte piece of `data` followed by its 32 parity bytes.
Bytes add_ecc(ByteView data);
// The data bytes of `encoded`, corrected; throws quorb::Error for a block beyond repair.
Bytes recover_ecc(ByteView encoded);

}  // namespace quorb
