// The chain section kept from a streamed payload equals split_payload's on the whole.
#include <gtest/gtest.h>

#include <string>

#include "sealing/history/chain_section_sink.hpp"
#include "sealing/history/history_bounds.hpp"
#include "sealing/history/payload.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Feeds the payload in two writes cut at `split`, and copies the section out because the sink ends
// with this function.
std::optional<std::string> streamed_section(std::string_view payload, std::size_t split) {
    ChainSectionSink sink;
    // A complete marker and section ahead of restart(): if restart() kept part of them, this "[]"
    // would turn up in the result.
    sink.write(as_bytes(std::string_view("stale BLOCKCHAIN_DATA_START\n[]")));
    sink.restart();
    sink.write(as_bytes(payload.substr(0, split)));
    sink.write(as_bytes(payload.substr(split)));
    const std::optional<ByteView> section = sink.section();
    if (!section) return std::nullopt;
    return std::string(as_text(*section));
}

// Splits 0 and payload.size() make one of the two writes empty. In the case with two markers the
// first one counts, so the section is "[3]", the second marker and "[4]".
TEST(ChainSectionSink, FindsTheFirstMarkerAtEverySplit) {
    const std::string marker(BLOCKCHAIN_HEADER);
    const std::string cases[] = {
        "crypto" + marker + "[1]",
        marker + "[2]",
        "x" + marker,
        "BLOCKCHAIN_DATA_ST" + marker + "[3]" + marker + "[4]",  // a partial marker ahead
        "BLOCKCHAIN_DATA_START",                                 // no marker
        "",
    };
    for (const std::string& payload : cases) {
        const auto whole = split_payload(as_bytes(payload));
        for (std::size_t split = 0; split <= payload.size(); ++split) {
            const auto section = streamed_section(payload, split);
            ASSERT_EQ(section.has_value(), whole.has_value()) << payload << " / " << split;
            if (whole) EXPECT_EQ(*section, as_text(whole->chain_section)) << split;
        }
    }
}

// Here each byte of the marker arrives in its own write, whereas the test above cuts the marker at
// most once.
TEST(ChainSectionSink, AMarkerFedByteByByteIsFound) {
    const std::string payload = "ab" + std::string(BLOCKCHAIN_HEADER) + "[]";
    ChainSectionSink sink;
    for (char c : payload) sink.write(as_bytes(std::string_view(&c, 1)));
    ASSERT_TRUE(sink.section());
    EXPECT_EQ(as_text(*sink.section()), "[]");
}

TEST(ChainSectionSink, ASectionFarBeyondTheHistoryLimitIsCountedNotKept) {
    ChainSectionSink sink;
    sink.write(as_bytes(BLOCKCHAIN_HEADER));
    const Bytes piece(std::size_t{1} << 20, ' ');
    // The division rounds down, so adding 2 puts the total more than one whole piece of 1 MiB over
    // the limit, whatever the remainder.
    const std::size_t pieces = MAX_HISTORY_BYTES / piece.size() + 2;
    for (std::size_t i = 0; i < pieces; ++i) sink.write(piece);
    try {
        (void)sink.section();
        FAIL() << "no error";
    } catch (const Error& e) {
        // The writes themselves pass and section() reports the excess. The message must give the
        // full number of bytes fed, so counting has to go on after the limit is reached.
        EXPECT_EQ(std::string(e.what()), oversized_history_message(pieces * piece.size()));
    }
}

}  // namespace
}  // namespace quorb
