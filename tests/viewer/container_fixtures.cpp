/*
 * Builds viewer test containers from a hand-made payload, compressed with xz and wrapped in a PNG.
 */
#include "container_fixtures.hpp"

#include <utility>

#include "container/xz/xz_codec.hpp"
#include "fixtures/hostile_fixtures.hpp"
#include "sealing/history/payload.hpp"
#include "support/sha256.hpp"

namespace quorb::test {

// The leading 44 bytes run 5, 42, 79 and wrap at 256, so the eighth is 8.
Bytes sealed_payload(std::string_view chain_section) {
    Bytes payload;
    for (int i = 0; i < 44; ++i) payload.push_back(static_cast<std::uint8_t>(i * 37 + 5));
    for (std::string_view part : {BLOCKCHAIN_HEADER, chain_section}) {
        const ByteView bytes = as_bytes(part);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return payload;
}

void write_container_by_hand(const std::filesystem::path& png, ByteView payload,
                             const std::string& encoder, const std::function<void(Json&)>& edit) {
    write_stream_container(png, xz_compress(payload), encoder, [&](Json& record) {
        // Set before `edit` runs, so a test can still overwrite or erase it.
        record["original_sha256"] = sha256_hex(payload);
        if (edit) edit(record);
    });
}

}  // namespace quorb::test
