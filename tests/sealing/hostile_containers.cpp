#include "hostile_containers.hpp"

#include <lzma.h>

#include <string_view>

#include "../container/hostile_fixtures.hpp"
#include "container/container_format.hpp"
#include "container/xz/xz_codec.hpp"
#include "sealing/history/history_bounds.hpp"
#include "sealing/history/payload.hpp"

namespace quorb::test {
namespace {

constexpr const char* kV1 = "Halvaren PNG";
constexpr const char* kV2 = "Halvaren PNG v2";
constexpr const char* kV3 = "Halvaren PNG v3";
constexpr const char* kTruncated = "Compressed data ended before the end-of-stream marker";
// Stops before the figure, so the cases that use it do not depend on the exact limit.
constexpr const char* kTooMuchData = "The compressed data expands to more than";

// A crypto section and the marker, then the history: `head`, `repeated` `count` times
// and `tail`, compressed as one stream of repeated blocks.
Bytes history_stream(std::string_view head, std::string_view repeated, std::size_t count,
                     std::string_view tail) {
    // The count is divided by this number and the remainder is dropped, so it should be a multiple
    // of 1000: 200,000 gives 200 blocks, while 1,500 would give one.
    constexpr std::size_t kPerBlock = 1000;
    Bytes first(44, 0x5a);
    const std::string opening = std::string(BLOCKCHAIN_HEADER) + std::string(head);
    first.insert(first.end(), opening.begin(), opening.end());
    std::string block;
    for (std::size_t i = 0; i < kPerBlock; ++i) block += repeated;
    // The opening and the tail occur once each, around the repeated block. A count of 0 leaves
    // just those two.
    return xz_stream_of_blocks(
        {{first, 1}, {to_bytes(block), count / kPerBlock}, {to_bytes(tail), 1}});
}

// 200,000 records as the seal writes them: about 86 MB of history.
Bytes full_records_stream() {
    const std::string hash(64, 'a');
    const std::string record =
        "{\n    \"timestamp\": \"2025-01-31 09:15:42.123456+00:00\",\n"
        "    \"data\": \"" +
        hash + "\",\n    \"previous_hash\": \"" + hash +
        "\",\n    \"operation_type\": \"Encrypt\",\n    \"file_hash\": \"" + hash +
        "\",\n    \"user\": \"u\",\n    \"memo\": \"\",\n    \"hash\": \"" + hash + "\"\n  },\n  ";
    // Each record ends with a comma, so the empty object in the tail closes the array as
    // well-formed JSON. The same holds for the short records below.
    return history_stream("[\n  ", record, 200000, "{}]");
}

}  // namespace

std::vector<HostileContainer> hostile_containers() {
    // The stream is moved into the returned function, which owns it from then on and can be called
    // at any later time.
    const auto stream_container = [](Bytes stream, std::string encoder) {
        return [stream = std::move(stream), encoder](const std::filesystem::path& png) {
            write_stream_container(png, stream, encoder);
        };
    };
    // 2u << 20 is 2 MiB, and 512 such blocks make 1 GiB. Only one block is allocated here.
    Bytes zeros_gib = xz_stream_of_blocks({{Bytes(2u << 20, 0), 512}});
    // About 45 bytes each, so 200,000 of them come to roughly 9 MB and the case is refused for its
    // number of records, not its expanded size.
    const std::string short_record = R"({"timestamp": "2025-01-31 09:15:42.1+00:00"},)";
    // One record with 20,000 numbered members and a timestamp. It is passed whole as the head of
    // the history, so nothing needs repeating.
    std::string members = "{";
    for (int i = 0; i < 20000; ++i) members += "\"m" + std::to_string(i) + "\": 0, ";
    members += "\"timestamp\": \"2025-01-31 09:15:42.1+00:00\"}]";
    std::string record_line = R"({"protected_length": 24, "encoder": "Halvaren PNG"})";
    return {
        {"tiny stream claiming a 16 GiB index, version 1", kTruncated,
         stream_container(xz_header_and_lying_footer(LZMA_BACKWARD_SIZE_MAX), kV1)},
        {"tiny stream claiming a 16 GiB index, version 2", kTruncated,
         stream_container(xz_header_and_lying_footer(LZMA_BACKWARD_SIZE_MAX), kV2)},
        {"1 GiB of zeros", kTooMuchData, stream_container(zeros_gib, kV1)},
        {"200,000 records as written", kTooMuchData, stream_container(full_records_stream(), kV3)},
        {"200,000 short records", "more than 100000 history records",
         stream_container(history_stream("[", short_record, 200000, "{}]"), kV3)},
        {"a record of 20,000 members", "more than 10000 members",
         stream_container(history_stream("[" + members, "", 0, ""), kV3)},
        {"16-bit RGBA image of 1073753408 x 2147460480 pixels", "too large for the file size",
         [record_line](const std::filesystem::path& png) {
             // Chosen to overflow 64 bits. At 8 bytes a pixel plus one filter byte, a row takes
             // 8,590,027,265 bytes; times 2,147,460,480 rows that is 2^64 + 435,584, which wraps
             // to a harmless-looking 435,584. A size check has to catch the overflow before it
             // compares.
             write_png_claiming_size(png, 1073753408, 2147460480, 16, 6, record_line);
         }},
        {"two records", "more than one text chunk",
         [](const std::filesystem::path& png) {
             // Adds a second text chunk under the metadata key beside the container's own record,
             // so a reader cannot tell which one to follow.
             write_stream_container(png, xz_compress(as_bytes("x")), kV3, {},
                                    {{std::string(PNG_METADATA_KEY), "{}", true}});
         }},
    };
}

}  // namespace quorb::test
