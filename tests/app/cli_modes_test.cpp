#include "app/cli_modes.hpp"

#include <gtest/gtest.h>

#include "app/text_list.hpp"
#include "support/file_io.hpp"

// The shell completion is written by hand: it must offer the table's modes, in order.
TEST(CliModes, TheCompletionOffersEveryMode) {
    const std::string completion(quorb::as_text(quorb::read_file(QUORB_COMPLETION_FILE)));
    EXPECT_NE(completion.find("'" + quorb::joined(quorb::cli_mode_names(), " ") + "'"),
              std::string::npos);
}
