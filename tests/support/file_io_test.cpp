#include "support/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/error.hpp"
#include "support/live_temporaries.hpp"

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

namespace {

std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> found{fs::directory_iterator(dir), fs::directory_iterator()};
    std::sort(found.begin(), found.end());
    return found;
}

constexpr fs::perms OWNER_ONLY = fs::perms::owner_read | fs::perms::owner_write;

fs::perms mode_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

// Sets the umask for one scope.
class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

}  // namespace

TEST(FileIo, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    const fs::path dir = fresh_dir();
    quorb::write_file_atomic(dir / "victim.txt", quorb::as_bytes("victim"));
    fs::create_directories(dir / "folder");
    const std::pair<std::string, fs::path> links[] = {
        {"to-file", dir / "victim.txt"},
        {"dangling", dir / "missing" / "x"},
        {"to-folder", dir / "folder"},
    };
    for (const auto& [name, points_to] : links) {
        SCOPED_TRACE(name);
        fs::create_symlink(points_to, dir / name);
        quorb::write_file_atomic(dir / name, quorb::as_bytes("new"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
        EXPECT_EQ(quorb::as_text(quorb::read_file(dir / name)), "new");
    }
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir / "victim.txt")), "victim");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(FileIo, TemporaryFileIsPrivateUntilItGetsItsFinalMode) {
    const fs::path dir = fresh_dir();
    const Umask open_umask(0);  // would make a plainly created file readable by everybody
    {
        quorb::AtomicFileWriter writer(dir / "new.txt");
        writer.write(quorb::as_bytes("plaintext"));
        const auto found = entries(dir);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(mode_of(found[0]), OWNER_ONLY);
        writer.commit();
    }
    EXPECT_EQ(mode_of(dir / "new.txt"), static_cast<fs::perms>(0666));
    {
        const Umask usual(027);
        quorb::write_file_atomic(dir / "other.txt", quorb::as_bytes("x"));
        EXPECT_EQ(mode_of(dir / "other.txt"), static_cast<fs::perms>(0640));
    }
    // An existing file keeps its mode; owner_only holds whatever was there.
    fs::permissions(dir / "new.txt", static_cast<fs::perms>(0604));
    quorb::write_file_atomic(dir / "new.txt", quorb::as_bytes("y"));
    EXPECT_EQ(mode_of(dir / "new.txt"), static_cast<fs::perms>(0604));
    quorb::write_file_atomic(dir / "new.txt", quorb::as_bytes("key"), {},
                             quorb::NewFileAccess::owner_only);
    EXPECT_EQ(mode_of(dir / "new.txt"), OWNER_ONLY);
    EXPECT_EQ(entries(dir).size(), 2u);
}

TEST(FileIo, TemporaryNameFitsWhereverTheTargetsNameFits) {
    const fs::path dir = fresh_dir();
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

TEST(FileIo, LiveTemporariesCanBeRemovedAtOnce) {
    const fs::path dir = fresh_dir();
    quorb::write_file_atomic(dir / "a.png", quorb::as_bytes("old"));
    quorb::AtomicFileWriter first(dir / "a.png");
    quorb::AtomicFileWriter second(dir / "b.png");
    first.write(quorb::as_bytes("new"));
    EXPECT_EQ(entries(dir).size(), 3u);
    quorb::remove_live_temporary_files();
    EXPECT_EQ(entries(dir), std::vector<fs::path>{dir / "a.png"});
    // The writers then fail instead of putting anything in place.
    EXPECT_THROW(first.commit(), quorb::Error);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir / "a.png")), "old");
    EXPECT_THROW(second.commit(), quorb::Error);
    EXPECT_FALSE(fs::exists(dir / "b.png"));
    // The table's slots are free again once the writers are gone.
    for (int i = 0; i < 70; ++i) quorb::write_file_atomic(dir / "c.png", quorb::as_bytes("c"));
    quorb::AtomicFileWriter third(dir / "d.png");
    quorb::remove_live_temporary_files();
    EXPECT_EQ(entries(dir).size(), 2u);
}
