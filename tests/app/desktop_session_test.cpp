/*
 * Checks two decisions made from the start arguments alone: which file the desktop handed over, if
 * any, and whether a window opens. The first needs a real file on disk, so it works in a temporary
 * folder; the second looks only at the text of the arguments.
 */
#include "app/desktop_session.hpp"

#include <gtest/gtest.h>

#include "support/paths.hpp"

#include <filesystem>
#include <fstream>

#include "common/temp_folder.hpp"

namespace fs = std::filesystem;

// What a desktop hands over when a file is opened with the program.
TEST(DesktopSession, FileNamedAtStartIsAnExistingFileAsFirstArgument) {
    const quorb::test::TempDir dir;
    // The name holds a space and non-ASCII characters, so the UTF-8 conversion must survive the
    // trip to a path and back.
    const fs::path path = dir.path() / quorb::path_from_utf8("報告 1.pdf");
    const std::string file = quorb::path_to_utf8(path);
    std::ofstream(path) << "x";

    EXPECT_EQ(quorb::file_named_at_start({file}), file);
    EXPECT_EQ(quorb::file_named_at_start({file, "more"}), file);
    EXPECT_EQ(quorb::file_named_at_start({}), std::nullopt);
    // Only the first argument counts: the same existing file in second place is not picked up.
    EXPECT_EQ(quorb::file_named_at_start({"gui", file}), std::nullopt);
    EXPECT_EQ(quorb::file_named_at_start({quorb::path_to_utf8(dir / "missing.pdf")}), std::nullopt);
    EXPECT_EQ(quorb::file_named_at_start({quorb::path_to_utf8(dir.path())}),
              std::nullopt);  // a folder
}

TEST(DesktopSession, OnlyCliStartsWithoutWindow) {
    EXPECT_TRUE(quorb::starts_window({}));
    EXPECT_TRUE(quorb::starts_window({"gui"}));
    // The comparison is exact: "CLI" in capitals is not the command line.
    EXPECT_TRUE(quorb::starts_window({"CLI", "encrypt"}));
    EXPECT_TRUE(quorb::starts_window({"report.pdf"}));
    EXPECT_FALSE(quorb::starts_window({"cli"}));
}
