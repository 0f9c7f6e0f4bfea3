/*
 * Pins down how file names are derived when sealing and unsealing: splitting off an extension,
 * recognising a container by its name, naming the restored file, and placing the sealed image. The
 * first three are checked on plain strings, so those paths need not exist; the last uses a real
 * folder because links and the current directory decide its result.
 */
#include "sealing/operations/output_naming.hpp"

#include <gtest/gtest.h>

#include "common/symlinks.hpp"
#include "common/temp_folder.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

TEST(OutputNaming, ExtensionsAndBases) {
    struct Row {
        std::string path, extension, base;
    };
    // A dot counts when it is in the final component, is not that component's first character and
    // has something after it. So ".profile" and "a." have no extension and stay whole as their own
    // base, and letter case is kept.
    const Row rows[] = {
        {"report.pdf", "pdf", "report"},
        {"archive.tar.gz", "gz", "archive.tar"},
        {"a.b.c.txt", "txt", "a.b.c"},
        {"README", "", "README"},
        {".profile", "", ".profile"},
        {".config.json", "json", ".config"},
        {"photo.PNG", "PNG", "photo"},
        {"image.png", "png", "image"},
        {"a.", "", "a."},
        {"dir.d/README", "", "dir.d/README"},
        {"/x.y/z.txt", "txt", "/x.y/z"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(quorb::last_extension(r.path), r.extension) << r.path;
        EXPECT_EQ(quorb::without_last_extension(r.path), r.base) << r.path;
    }
}

TEST(OutputNaming, ContainerNamesEndWithPngInTheCaseAsked) {
    using quorb::LetterCase;
    // This is a test of the name's ending, not of its extension: "dir/.png" passes although a
    // leading dot starts no extension above.
    const struct {
        const char* path;
        bool exact, any_case;
    } cases[] = {
        {"a.png", true, true},    {"dir/.png", true, true},    {"a.PNG", false, true},
        {"a.Png", false, true},   {"a.png.txt", false, false}, {"png", false, false},
        {"a.png ", false, false}, {"", false, false},          {"a.pnG", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(quorb::is_container_name(c.path), c.exact);
        EXPECT_EQ(quorb::is_container_name(c.path, LetterCase::ignored), c.any_case);
    }
}

TEST(OutputNaming, UnsealNamesChangeTheFinalComponentOnly) {
    struct Row {
        std::string container, extension;
        bool suffix;
        std::string expected;
    };
    // Without the suffix setting "_decrypted" is appended to the new extension. Each ".png" in the
    // final component is replaced, so "a.png.png" becomes "a.txt.txt", while the folder
    // "/shots.png" is left alone.
    const Row rows[] = {
        {"/box/report.png", "pdf", false, "/box/report.pdf_decrypted"},
        {"/box/report.png", "pdf", true, "/box/report.pdf"},
        {"README.png", "", false, "README._decrypted"},
        {"README.png", "", true, "README."},
        {"/shots.png/a.png", "jpg", false, "/shots.png/a.jpg_decrypted"},
        {"/shots.png/a.png", "jpg", true, "/shots.png/a.jpg"},
        {"x.zolt.wav.png", "mp3", true, "x_decrypted.mp3"},
        {"x.zolt.png", "png", false, "x.png_decrypted_decrypted.png_decrypted"},
        {"a.png.png", "txt", true, "a.txt.txt"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(quorb::unseal_output_name(r.container, r.extension, r.suffix), r.expected)
            << r.container;
    }
}

TEST(OutputNaming, SealOutputIsAbsoluteAndFollowsLinks) {
    const quorb::test::TempDir dir;
    fs::create_directories(dir / "real");
    quorb::write_file_atomic(dir / "real" / "data.bin", quorb::as_bytes("x"));
    CREATE_SYMLINK_OR_SKIP(dir / "real" / "data.bin", dir / "link.txt");

    // The image goes beside the link's target and takes the target's name, yet the extension is
    // read from the name as given: "txt", not "bin".
    EXPECT_EQ(quorb::seal_output_path((dir / "link.txt").string()), dir / "real" / "data.png");
    EXPECT_EQ(quorb::last_extension((dir / "link.txt").string()), "txt");

    // The current directory belongs to the whole process, so it is put back for later tests;
    // EXPECT_EQ lets the run reach that line even when the comparison fails.
    const fs::path old = fs::current_path();
    fs::current_path(dir / "real");
    EXPECT_EQ(quorb::seal_output_path("../real/./data.bin"), dir / "real" / "data.png");
    fs::current_path(old);
}

}  // namespace
