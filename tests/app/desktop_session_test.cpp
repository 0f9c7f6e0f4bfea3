#include "app/desktop_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// What a desktop hands over when a file is opened with the program.
TEST(DesktopSession, FileNamedAtStartIsAnExistingFileAsFirstArgument) {
    const fs::path dir = fs::temp_directory_path() / "quorb_desktop_session";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "報告 1.pdf").string();
    std::ofstream(file) << "x";

    EXPECT_EQ(quorb::file_named_at_start({file}), file);
    EXPECT_EQ(quorb::file_named_at_start({file, "more"}), file);
    EXPECT_EQ(quorb::file_named_at_start({}), std::nullopt);
    EXPECT_EQ(quorb::file_named_at_start({"gui", file}), std::nullopt);
    EXPECT_EQ(quorb::file_named_at_start({(dir / "missing.pdf").string()}), std::nullopt);
    EXPECT_EQ(quorb::file_named_at_start({dir.string()}), std::nullopt);  // a folder
    fs::remove_all(dir);
}

TEST(DesktopSession, OnlyCliStartsWithoutWindow) {
    EXPECT_TRUE(quorb::starts_window({}));
    EXPECT_TRUE(quorb::starts_window({"gui"}));
    EXPECT_TRUE(quorb::starts_window({"CLI", "encrypt"}));
    EXPECT_TRUE(quorb::starts_window({"report.pdf"}));
    EXPECT_FALSE(quorb::starts_window({"cli"}));
}
