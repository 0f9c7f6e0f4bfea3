#include "support/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_folder.hpp"

namespace fs = std::filesystem;

// Both operations decide with it whether what they write would replace the very file
// they read: a second name of a file counts, and so does a name that is not there yet.
TEST(Paths, SameFileKnowsEveryNameOfAFile) {
    const quorb::test::TempDir dir;
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "a";
    fs::create_hard_link(dir / "a.txt", dir / "second-name.txt");
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "a.txt", dir / "a.txt", true},
        {dir / "a.txt", dir / "." / "a.txt", true},
        {dir / "a.txt", dir / "second-name.txt", true},
        {dir / "a.txt", dir / "b.txt", false},
        {dir / "missing.png", dir / "missing.png", true},
        {dir / "missing.png", dir / "a.txt", false},
        {dir / "missing.png", dir / "other-missing.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quorb::same_file(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(quorb::same_file(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}
