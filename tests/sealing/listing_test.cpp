/*
 * Runs the history listing from end to end against real PNG containers. Each test wraps a chain
 * text in a container in a temporary folder, lists it with both streams captured, and checks the
 * return code and what each stream received. A readable history gives code 0 and JSON on the
 * output; a failure gives code 1 and a message on the error stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/temp_folder.hpp"
#include "common/text_bytes.hpp"
#include "container/container_format.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "support/bytes.hpp"

namespace fs = std::filesystem;

namespace {

class Listing : public ::testing::Test {
  protected:
    // A container whose payload is a dummy crypto section, the marker and `chain`.
    std::string container(std::string_view chain, bool with_marker = true) {
        // Repeated calls write the same path, so a test must finish with one container before
        // making the next.
        const std::string path = (dir_ / "c.png").string();
        const std::string crypto(44, 'c');
        // Without the marker the chain text directly follows the 44 filler bytes, and a reader has
        // no place to split the payload.
        const quorb::Bytes payload = with_marker
                                         ? quorb::assemble_payload(quorb::as_bytes(crypto), chain)
                                         : quorb::to_bytes(crypto + std::string(chain));
        quorb::save_binary_as_png(payload, path, "pdf");
        return path;
    }

    int list(const std::string& path) {
        // Emptied first because a test may list several containers and compares whole streams.
        out_.str("");
        err_.str("");
        const quorb::Settings settings;
        const quorb::OperationContext ctx{settings, "", {out_, err_}, {}};
        return quorb::tallyglass(path, ctx);
    }

    const quorb::test::TempDir dir_{"quorb_listing_"};
    std::ostringstream out_, err_;
};

// In UTC records 1, 3 and 4 all fall at 01:00:00 and record 2 at 02:00:00.5. The equal ones keep
// their stored order, giving 1, 3, 4, 2, where sorting the timestamp text would give 4, 3, 2, 1.
TEST_F(Listing, SortsByInstantStablyAndPrintsRecordsAsStored) {
    const std::string chain = R"([
  {"timestamp": "2025-01-01 10:00:00.000000+09:00", "memo": "\u5b8c\u4e86", "n": 1},
  {"timestamp": "2025-01-01 02:00:00.5+0000", "n": 2},
  {"timestamp": "2025-01-01 01:00:00.000000+00:00", "n": 3},
  {"timestamp": "2025-01-01 00:00:00.000000-01:00", "n": 4}
])";
    ASSERT_EQ(list(container(chain)), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), R"([
  {
    "timestamp": "2025-01-01 10:00:00.000000+09:00",
    "memo": "完了",
    "n": 1
  },
  {
    "timestamp": "2025-01-01 01:00:00.000000+00:00",
    "n": 3
  },
  {
    "timestamp": "2025-01-01 00:00:00.000000-01:00",
    "n": 4
  },
  {
    "timestamp": "2025-01-01 02:00:00.5+0000",
    "n": 2
  }
]
)");
}

TEST_F(Listing, EmptyHistoryAndDroppedInvalidBytes) {
    EXPECT_EQ(list(container(" []\n")), 0);
    EXPECT_EQ(out_.str(), "[]\n");
    // The stray 0xFF stands outside any string, so the text parses as JSON once that byte is
    // dropped.
    EXPECT_EQ(list(container("[{\"timestamp\": \"2025-01-01 00:00:00.1+00:00\"}\xFF]")), 0);
    EXPECT_EQ(out_.str(), "[\n  {\n    \"timestamp\": \"2025-01-01 00:00:00.1+00:00\"\n  }\n]\n");
}

TEST_F(Listing, FailuresGoToTheErrorStreamOnly) {
    EXPECT_EQ(list(container("[]", false)), 1);
    EXPECT_EQ(err_.str(), "ブロックチェーン情報が見つかりません。\n");
    EXPECT_EQ(out_.str(), "");

    // The first entry has a valid date and offset but no fraction of a second, unlike the
    // timestamps accepted above.
    const std::string bad[] = {
        "[{\"timestamp\": \"2025-01-31 09:15:42+00:00\"}]",
        "[{\"memo\": \"no time\"}]",
        "[{\"timestamp\": 5}]",
        "[1]",
        "{}",
        "[",
    };
    for (const std::string& chain : bad) {
        SCOPED_TRACE(chain);
        EXPECT_EQ(list(container(chain)), 1);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(err_.str().rfind("tallyglass error: ", 0), 0u) << err_.str();
        const std::string err = err_.str();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
    const std::string missing = (dir_ / "missing.png").string();
    EXPECT_EQ(list(missing), 1);
    EXPECT_EQ(err_.str().rfind("tallyglass error: ", 0), 0u);
}

}  // namespace
