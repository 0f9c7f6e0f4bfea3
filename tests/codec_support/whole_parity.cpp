/*
 * Asks the rs helpers for the output length first, so the coder can fill a buffer of exactly that
 * size in one call.
 */
#include "codec_support/whole_parity.hpp"

#include "container/parity/reed_solomon.hpp"

namespace quorb {

Bytes add_ecc(ByteView data) {
    Bytes out(rs::protected_length(data.size()));
    rs::encode_into(data.data(), data.size(), out.data());
    return out;
}

Bytes recover_ecc(ByteView encoded) {
    Bytes out(rs::data_length(encoded.size()));
    rs::decode_into(encoded.data(), encoded.size(), out.data());
    return out;
}

}  // namespace quorb
