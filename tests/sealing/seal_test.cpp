/*
 * Seals small files in a temporary folder through cli_encrypt, then checks the container, the
 * printed lines, the notices and whether the original is still there. The fixture holds the
 * settings and the output streams; its helpers write an input, seal it and read the history and
 * stored extension back from the container. Tests that need a hook, for notices or for damage
 * before the read-back, build their own OperationContext and call cli_encrypt directly. The
 * refusal tests look at the folder afterwards, since a failed seal has to leave it as it was.
 */
#include <gtest/gtest.h>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/symlinks.hpp"
#include "common/temp_folder.hpp"

#include <sstream>

#include "container/container_format.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace {

class Seal : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = folder_.path(); }

    std::string file(const std::string& name, std::string_view content) {
        quorb::write_file_atomic(dir_ / name, quorb::as_bytes(content));
        return (dir_ / name).string();
    }

    // Clears out_ first, so a test sees the lines of its latest seal alone; err_ keeps collecting.
    // The context is built anew for each call and therefore picks up a change to settings_ made
    // between two seals.
    void seal(const std::string& path, const std::string& password = "pw",
              const std::string& user = "u") {
        out_.str("");
        quorb::cli_encrypt(path, password, "memo", {settings_, user, {out_, err_}, {}});
    }

    // (history, stored extension) of a container.
    std::pair<quorb::Blockchain, std::string> read(const std::string& name) {
        // What load_data prints goes to a stream of its own, so reading a container does not
        // disturb a later check of out_.
        std::ostringstream ignored;
        auto [payload, extension] = quorb::load_data(dir_ / name, ignored);
        const auto parts = quorb::split_payload(payload);
        EXPECT_TRUE(parts);
        return {quorb::Blockchain::from_json(quorb::decode_utf8_strict(parts->chain_section)),
                extension};
    }

    const quorb::test::TempDir folder_{"quorb_seal_"};
    fs::path dir_;
    quorb::Settings settings_;
    std::ostringstream out_, err_;
};

// The container's name replaces the extension with .png, and the old extension is stored in its
// original case: README gives "", photo.PNG gives "PNG". Deletion is on in the default settings,
// as the README case shows.
TEST_F(Seal, NamesExtensionsAndDeletion) {
    seal(file("README", "r"));
    // The deletion is said on the line after the completion line.
    EXPECT_EQ(out_.str(), "Encryption completed: " + (dir_ / "README.png").string() +
                              "\nOriginal deleted: " + (dir_ / "README").string() + "\n");
    EXPECT_EQ(read("README.png").second, "");
    EXPECT_FALSE(fs::exists(dir_ / "README"));

    seal(file("photo.PNG", "p"));  // never deleted, whatever the setting says
    EXPECT_TRUE(fs::exists(dir_ / "photo.PNG"));
    EXPECT_EQ(read("photo.png").second, "PNG");

    settings_.delete_original = false;
    seal(file("keep.txt", "k"));
    EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
}

// An empty input is sealed like any other: one block, whose previous hash "0" marks the start of a
// chain, and the SHA-256 of no bytes as its file hash. The crypto section is still 44 bytes long.
TEST_F(Seal, EmptyFileAndEmptyUser) {
    seal(file("empty.dat", ""), "pw", "");
    const auto [chain, extension] = read("empty.png");
    ASSERT_EQ(chain.chain.size(), 1u);
    EXPECT_EQ(chain.chain[0].user, "");
    EXPECT_EQ(chain.chain[0].previous_hash, "0");
    EXPECT_EQ(chain.chain[0].file_hash,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::ostringstream ignored;
    const auto payload = quorb::load_data(dir_ / "empty.png", ignored).first;
    EXPECT_EQ(quorb::split_payload(payload)->crypto_section.size(), 44u);
}

// The old content is 44 filler bytes that no password opens, which shows that a seal takes over
// only the history and does not decrypt what it replaces.
TEST_F(Seal, ContinuesEvenABrokenHistory) {
    quorb::Blockchain broken;
    broken.add_block(quorb::Block("a", "0", "Encrypt", "a", "x", ""));
    broken.add_block(quorb::Block("a", "0", "Decrypt", "a", "x", ""));
    // Altered after the block was added, the memo no longer fits the chain; the assertion below
    // makes sure the test does not run on an intact history.
    broken.chain[1].memo = "altered";
    ASSERT_FALSE(broken.is_chain_valid());
    quorb::save_binary_as_png(
        quorb::assemble_payload(quorb::as_bytes(std::string(44, 'c')), broken.to_json()),
        dir_ / "r.png", "pdf");
    std::vector<quorb::OperationNotice> notices;
    out_.str("");
    // Built here rather than through seal(), because the notice hook has to be set on the context.
    quorb::OperationContext ctx{settings_, "u", {out_, err_}, {}};
    ctx.notice = [&](const quorb::OperationNotice& n) { notices.push_back(n); };
    quorb::cli_encrypt(file("r.pdf", "again"), "pw", "memo", ctx);
    const auto chain = read("r.png").first;
    ASSERT_EQ(chain.chain.size(), 3u);
    EXPECT_EQ(chain.chain[1].memo, "altered");
    // The new record links to the last old one as it stands, so the altered memo stays visible and
    // the break is not papered over.
    EXPECT_EQ(chain.chain[2].previous_hash, chain.chain[1].hash);
    // The outcome says what the seal replaced, that the history it continued is broken
    // and what it deleted, each on a line of its own after the completion line.
    const std::string png = (dir_ / "r.png").string();
    EXPECT_EQ(out_.str(), "Encryption completed: " + png + "\nThe sealed content of '" + png +
                              "' was replaced; its history of 2 records goes on\n"
                              "Warning: the history of '" +
                              png +
                              "' is broken (its chain check fails); it was continued as it was\n"
                              "Original deleted: " +
                              (dir_ / "r.pdf").string() + "\n");
    // Notices come in the order of the printed lines. The record count is that of the history
    // taken over, 2, not the 3 it has after this seal.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].kind, quorb::NoticeKind::content_replaced);
    EXPECT_EQ(notices[0].records, 2u);
    EXPECT_EQ(notices[1].kind, quorb::NoticeKind::history_broken);
    EXPECT_EQ(notices[2].kind, quorb::NoticeKind::original_deleted);
    EXPECT_EQ(notices[2].path, (dir_ / "r.pdf").string());
}

// The file is deleted only after its container, read back from disk, gave it again:
// a container damaged on its way to the disk keeps the file, and the seal fails.
TEST_F(Seal, AContainerThatDoesNotReadBackKeepsTheFile) {
    const std::string content(300000, 'x');
    struct Fault {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* reason;
    };
    // Three ways to fail the read-back: the container cannot be read, it can be read only with the
    // help of the parity, or it reads well but holds something else. The second shows that a
    // repairable container is not good enough to delete the original for.
    const Fault faults[] = {
        {"cut short", [](const fs::path& png) { fs::resize_file(png, fs::file_size(png) / 2); },
         "it does not read"},
        {"one byte changed, repairable",
         [](const fs::path& png) {
             quorb::Bytes bytes = quorb::read_file(png);
             bytes[bytes.size() / 2] ^= 0x40;
             quorb::write_file_atomic(png, bytes);
         },
         "it reads only after repair"},
        {"another seal's container",
         [this](const fs::path& png) {
             // This inner seal runs inside the outer one. It keeps its own input and prints to its
             // own stream, so that out_ stays empty for the check after the loop's try block.
             quorb::Settings keep;
             keep.delete_original = false;
             quorb::write_file_atomic(dir_ / "other.bin",
                                      quorb::as_bytes(std::string(300000, 'y')));
             std::ostringstream quiet;
             quorb::cli_encrypt((dir_ / "other.bin").string(), "pw", "memo",
                                {keep, "u", {quiet, quiet}, {}});
             fs::rename(dir_ / "other.png", png);
         },
         "differs from what was written"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Clears the container the previous fault left behind; otherwise the next seal would meet
        // it at its output path and could fail for that reason instead. In the first round there
        // is nothing to remove, which is no error.
        fs::remove(dir_ / "f.png");
        const std::string path = file("f.bin", content);
        quorb::OperationContext ctx{settings_, "u", {out_, err_}, {}};
        // Runs once the container is on disk and before it is read back, the only moment at which
        // the damage can go unnoticed by the writing.
        ctx.before_read_back = fault.damage;
        out_.str("");
        try {
            quorb::cli_encrypt(path, "pw", "memo", ctx);
            ADD_FAILURE() << "sealed without complaint";
        } catch (const quorb::Error& e) {
            EXPECT_NE(std::string(e.what()).find("reading the container back did not give the "
                                                 "file again"),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(fault.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("so the file was kept"), std::string::npos);
        }
        // Neither the completion line nor the deletion line may appear for a seal that failed.
        EXPECT_EQ(out_.str(), "");
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(quorb::as_text(quorb::read_file(path)), content);
    }
}

TEST_F(Seal, RefusalsWriteAndDeleteNothing) {
    // A damaged container at the output path.
    const std::string input = file("doc.txt", "d");
    // A PNG signature with no valid image after it: the seal must not take this for a free output
    // path and write over it.
    file("doc.png", "\x89PNG\r\n\x1a\n garbage");
    EXPECT_THROW(seal(input), quorb::Error);
    EXPECT_TRUE(fs::exists(input));
    // A container without a readable history.
    quorb::save_binary_as_png(quorb::as_bytes("no marker"), dir_ / "doc.png", "txt");
    // Kept to show that the refused seal left the container byte for byte, as its content cannot
    // be told from the exception.
    const std::string before = std::string(quorb::as_text(quorb::read_file(dir_ / "doc.png")));
    EXPECT_THROW(seal(input), quorb::Error);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "doc.png")), before);
    // A password that has no ISO-8859-1 form.
    fs::remove(dir_ / "doc.png");
    // Katakana lies outside ISO-8859-1. The output path was freed just before, so the password is
    // the one thing left to refuse.
    EXPECT_THROW(seal(input, "パス"), quorb::Error);
    EXPECT_FALSE(fs::exists(dir_ / "doc.png"));
    EXPECT_TRUE(fs::exists(input));
    // One entry, doc.txt, is left after all three refusals: no temporary file stays behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Input and output are the same path here, so the container takes the picture's place and deleting
// the "original" would delete the container. A second seal takes that container as its input and
// adds to its history, giving 2 records.
TEST_F(Seal, APictureIsSealedInPlace) {
    const std::string picture = file("pic.png", "pixels");
    seal(picture);
    EXPECT_EQ(read("pic.png").second, "png");
    // Sealing the container itself again keeps its history.
    seal(picture);
    EXPECT_EQ(read("pic.png").first.chain.size(), 2u);
}

// Given a link, the deletion has to reach the file itself, or the unsealed content would remain
// under its real name. A path with nothing there is accepted silently.
TEST_F(Seal, DeletePreFileFollowsLinksAndIgnoresMissingFiles) {
    const std::string target = file("target.txt", "t");
    CREATE_SYMLINK_OR_SKIP(target, dir_ / "link.txt");
    quorb::delete_pre_file((dir_ / "link.txt").string());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NO_THROW(quorb::delete_pre_file((dir_ / "nothing.txt").string()));
}

}  // namespace
