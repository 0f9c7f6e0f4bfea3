#include "support/file_io.hpp"

#include <gtest/gtest.h>

#include "support/error.hpp"

namespace fs = std::filesystem;

namespace {
fs::path fresh_dir() {
    const fs::path dir =
        fs::temp_directory_path() /
        ("quorb_io_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
}  // namespace

TEST(FileIo, AtomicWriteReplacesAndKeepsPermissions) {
    const fs::path dir = fresh_dir();
    const fs::path target = dir / "x.png";
    quorb::write_file_atomic(target, quorb::as_bytes("old"));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    quorb::write_file_atomic(target, quorb::as_bytes("new"));
    const quorb::Bytes back = quorb::read_file(target, 2);
    EXPECT_EQ(quorb::as_text(back).substr(2), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(FileIo, UncommittedWriteLeavesTargetAndNoTemporary) {
    const fs::path dir = fresh_dir();
    const fs::path target = dir / "x.png";
    quorb::write_file_atomic(target, quorb::as_bytes("old"));
    {
        quorb::AtomicFileWriter writer(target);
        writer.write(quorb::as_bytes("partial"));
    }
    EXPECT_EQ(quorb::as_text(quorb::read_file(target)), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(FileIo, ErrorsCarryThePath) {
    const fs::path dir = fresh_dir();
    try {
        quorb::read_file(dir / "missing.bin");
        FAIL();
    } catch (const quorb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
    }
    EXPECT_THROW(quorb::read_file(dir), quorb::Error);
    EXPECT_THROW(quorb::write_file_atomic(dir / "no" / "such" / "dir.png", quorb::as_bytes("x")),
                 quorb::Error);
    EXPECT_THROW(quorb::write_file_atomic(dir, quorb::as_bytes("x")), quorb::Error);
}
