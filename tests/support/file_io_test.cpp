#include "support/file_io.hpp"

#include <gtest/gtest.h>

#include "common/error_kind_of.hpp"
#include "common/symlinks.hpp"
#include "common/temp_folder.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/error.hpp"
#include "support/live_temporaries.hpp"
#include "support/platform/environment.hpp"

namespace fs = std::filesystem;

namespace {

// Each test writes in a fresh folder of its own.
class FileIo : public ::testing::Test {
  protected:
    const quorb::test::TempDir folder_{"quorb_io_"};
    const fs::path& dir = folder_.path();
};

}  // namespace

TEST_F(FileIo, AtomicWriteReplacesAndKeepsPermissions) {
    const fs::path target = dir / "x.png";
    quorb::write_file_atomic(target, quorb::as_bytes("old"));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    quorb::write_file_atomic(target, quorb::as_bytes("new"));
    const quorb::Bytes back = quorb::read_file(target, 2);
    EXPECT_EQ(quorb::as_text(back).substr(2), "new");
    if (!quorb::is_windows()) {  // Windows files carry access lists, not these bits
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileIo, UncommittedWriteLeavesTargetAndNoTemporary) {
    const fs::path target = dir / "x.png";
    quorb::write_file_atomic(target, quorb::as_bytes("old"));
    {
        quorb::AtomicFileWriter writer(target);
        writer.write(quorb::as_bytes("partial"));
    }
    EXPECT_EQ(quorb::as_text(quorb::read_file(target)), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileIo, ErrorsCarryThePath) {
    try {
        quorb::read_file(dir / "missing.bin");
        FAIL();
    } catch (const quorb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
    }
    using quorb::ErrorKind;
    using quorb::test::error_kind_of;
    EXPECT_EQ(error_kind_of([&] { quorb::read_file(dir / "missing.bin"); }),
              ErrorKind::file_access);
    EXPECT_EQ(error_kind_of([&] { quorb::read_file(dir); }), ErrorKind::file_access);
    EXPECT_EQ(error_kind_of([&] {
                  quorb::write_file_atomic(dir / "no" / "such" / "dir.png", quorb::as_bytes("x"));
              }),
              ErrorKind::local_output);
    EXPECT_EQ(error_kind_of([&] { quorb::write_file_atomic(dir, quorb::as_bytes("x")); }),
              ErrorKind::local_output);
}

namespace {

std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> found{fs::directory_iterator(dir), fs::directory_iterator()};
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST_F(FileIo, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    quorb::write_file_atomic(dir / "victim.txt", quorb::as_bytes("victim"));
    fs::create_directories(dir / "folder");
    const std::pair<std::string, fs::path> links[] = {
        {"to-file", dir / "victim.txt"},
        {"dangling", dir / "missing" / "x"},
        {"to-folder", dir / "folder"},
    };
    for (const auto& [name, points_to] : links) {
        SCOPED_TRACE(name);
        CREATE_SYMLINK_OR_SKIP(points_to, dir / name);
        quorb::write_file_atomic(dir / name, quorb::as_bytes("new"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
        EXPECT_EQ(quorb::as_text(quorb::read_file(dir / name)), "new");
    }
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir / "victim.txt")), "victim");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// A file being written has no name until it is complete, so that a process killed
// meanwhile leaves nothing, not even a file that a clean-up would have to find.
TEST_F(FileIo, FileBeingWrittenHasNoNameUntilCommitted) {
    quorb::write_file_atomic(dir / "a.png", quorb::as_bytes("old"));
    {
        quorb::AtomicFileWriter first(dir / "a.png");
        quorb::AtomicFileWriter second(dir / "b.png");
        first.write(quorb::as_bytes("new"));
        second.write(quorb::as_bytes("plaintext"));
        // Windows gives them names, but deletes them when the process ends unless committed.
        if (!quorb::is_windows()) EXPECT_EQ(entries(dir), std::vector<fs::path>{dir / "a.png"});
        first.commit();
    }
    EXPECT_EQ(entries(dir), std::vector<fs::path>{dir / "a.png"});
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir / "a.png")), "new");
}

TEST_F(FileIo, TemporaryNameFitsWhereverTheTargetsNameFits) {
    for (const std::size_t length : {243u, 250u, 255u}) {
        const fs::path target = dir / std::string(length, 'n');
        quorb::write_file_atomic(target, quorb::as_bytes("long name"));
        EXPECT_EQ(quorb::as_text(quorb::read_file(target)), "long name");
    }
    // A relative target: its temporary file lies in the working folder.
    const fs::path old_working = fs::current_path();
    fs::current_path(dir);
    quorb::write_file_atomic(std::string(255, 'r'), quorb::as_bytes("relative"));
    fs::current_path(old_working);
    EXPECT_EQ(entries(dir).size(), 4u);
}

TEST_F(FileIo, LiveTemporariesCanBeRemovedAtOnce) {
    // Named temporary files (where a file system cannot keep them unnamed) are
    // registered; a termination signal removes them all.
    const auto make = [&](const char* name) {
        quorb::write_file_atomic(dir / name, quorb::as_bytes("x"));
        return quorb::remember_temporary_file(dir / name);
    };
    const int first = make("first.tmp");
    const int second = make("second.tmp");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    quorb::forget_temporary_file(second);  // renamed into place meanwhile
    quorb::remove_live_temporary_files();
    EXPECT_EQ(entries(dir), std::vector<fs::path>{dir / "second.tmp"});
    quorb::forget_temporary_file(first);
    // The table's slots are free again once their files are forgotten.
    for (int i = 0; i < 70; ++i) quorb::forget_temporary_file(make("c.tmp"));
}

TEST_F(FileIo, StampTellsARewriteWithItsTimeSetBack) {
    const fs::path file = dir / "report.txt";
    quorb::write_file_atomic(file, quorb::as_bytes("first draft"));
    const auto before = quorb::file_stamp(file);
    ASSERT_TRUE(before);
    const auto modified = fs::last_write_time(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick

    // Rewritten in place with as many bytes, its modification time restored.
    {
        std::ofstream rewrite(file, std::ios::binary | std::ios::in);
        rewrite << "final draft";
    }
    fs::last_write_time(file, modified);
    EXPECT_EQ(fs::file_size(file), before->size);
    EXPECT_NE(quorb::file_stamp(file), before);

    // Replaced by another file of the same size and time.
    quorb::write_file_atomic(file, quorb::as_bytes("first draft"));
    fs::last_write_time(file, modified);
    EXPECT_NE(quorb::file_stamp(file), before);
    EXPECT_EQ(quorb::file_stamp(file), quorb::file_stamp(file));
}
