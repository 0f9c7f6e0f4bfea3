// Mode bits and the umask are a POSIX matter: Windows files carry access lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>

#include "common/failure_of.hpp"
#include "common/temp_folder.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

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

TEST(FileIoModeBits, TemporaryFileIsPrivateUntilItGetsItsFinalMode) {
    const quorb::test::TempDir dir{"quorb_io_"};
    const Umask open_umask(0);  // would make a plainly created file readable by everybody
    {
        quorb::AtomicFileWriter writer(dir / "new.txt");
        writer.write(quorb::as_bytes("plaintext"));
        struct stat status {};
        ASSERT_EQ(fstat(fileno(writer.file()), &status), 0);
        EXPECT_EQ(static_cast<fs::perms>(status.st_mode) & fs::perms::all, kOwnerOnly);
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
    EXPECT_EQ(mode_of(dir / "new.txt"), kOwnerOnly);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// The writer's files are flushed in the background as they grow. The system reports a
// failed write to one sync alone, so a flush that failed there must fail the writer: its
// own sync before the rename would not see the failure again.
TEST(WritebackPacer, AFlushThatFailedInTheBackgroundFailsTheWriter) {
    if (!quorb::can_start_writeback()) GTEST_SKIP() << "no flushes in the background here";
    const quorb::test::TempDir dir{"quorb_io_"};
    struct Case {
        fs::path file;
        const char* failure;
    };
    // A device that cannot be synced at all stands for one whose writing failed.
    const Case cases[] = {{"/dev/null", "Cannot write '/dev/null': Invalid argument"},
                          {dir / "file", "no failure"}};
    for (const Case& c : cases) {
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(c.file.c_str(), "wb"),
                                                                   std::fclose);
        ASSERT_TRUE(file);
        quorb::WritebackPacer pacer;
        for (int i = 0; i < 64; ++i) pacer.wrote(file.get(), 8 << 20);  // counted, not written
        EXPECT_EQ(quorb::test::failure_of([&] { pacer.finish(c.file); }), c.failure);
    }
}

}  // namespace
