#pragma once
// Containers for the viewer's tests: real ones from the codec, and hand-made ones of
// the older versions or with an edited metadata record (ASCII only: written as tEXt).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/bytes.hpp"
#include "support/json_text.hpp"

namespace quorb::test {

// 44 crypto bytes, the marker, then `chain_section` as given.
Bytes sealed_payload(std::string_view chain_section);

// Writes `payload` into a PNG by hand: xz stream as the protected bytes, plus parity
// from the codec's add_ecc when `encoder` is "Halvaren PNG v3". `edit` may change
// the metadata record before it is written.
void write_container_by_hand(const std::filesystem::path& png, ByteView payload,
                             const std::string& encoder,
                             const std::function<void(Json&)>& edit = {});

}  // namespace quorb::test
