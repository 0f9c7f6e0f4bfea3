/*
 * Seals real files in a folder of their own and reads the resulting containers back. The usual
 * path is file, which creates an input and returns its path, then seal, which runs the operation
 * with the fixture's settings, and then read, which loads the PNG, splits its payload and parses
 * the history. The default settings delete the input after a successful seal, so tests that need
 * it afterwards change the setting or rely on an exception to it.
 */
#include <gtest/gtest.h>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/symlinks.hpp"

#include <sstream>

#include "container/png_encoder.hpp"
#include "sealing/history_chain.hpp"
#include "sealing/operations.hpp"
#include "sealing/payload.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace {

class Seal : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the test, so tests running at the same time do not share it.
        // The temporary path is made canonical because the seal reports resolved paths, and the
        // expected strings are built from this one.
        dir_ = fs::canonical(fs::temp_directory_path()) /
               (std::string("quorb_seal_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier run may have left, which would otherwise be taken over as
        // existing containers or counted as extra files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // An existing file of that name is replaced, which lets a test put a damaged container at an
    // output path.
    std::string file(const std::string& name, std::string_view content) {
        quorb::write_file_atomic(dir_ / name, quorb::as_bytes(content));
        return (dir_ / name).string();
    }

    void seal(const std::string& path, const std::string& password = "pw",
              const std::string& user = "u") {
        out_.str("");
        quorb::cli_encrypt(path, password, "memo", {settings_, user, {out_, err_}, {}});
    }

    // (history, stored extension) of a container.
    std::pair<quorb::Blockchain, std::string> read(const std::string& name) {
        std::ostringstream ignored;
        auto [payload, extension] = quorb::load_data(dir_ / name, ignored);
        const auto parts = quorb::split_payload(payload);
        EXPECT_TRUE(parts);
        // The strict decoder throws on invalid UTF-8, so a seal that wrote a badly encoded history
        // would fail here.
        return {quorb::Blockchain::from_json(quorb::decode_utf8_strict(parts->chain_section)),
                extension};
    }

    fs::path dir_;
    quorb::Settings settings_;
    std::ostringstream out_, err_;
};

TEST_F(Seal, NamesExtensionsAndDeletion) {
    seal(file("README", "r"));
    EXPECT_EQ(out_.str(), "Encryption completed: " + (dir_ / "README.png").string() + "\n");
    EXPECT_EQ(read("README.png").second, "");
    EXPECT_FALSE(fs::exists(dir_ / "README"));

    seal(file("photo.PNG", "p"));  // never deleted, whatever the setting says
    EXPECT_TRUE(fs::exists(dir_ / "photo.PNG"));
    // The container's name ends in lower-case png, while the stored extension keeps the input's
    // capitals.
    EXPECT_EQ(read("photo.png").second, "PNG");

    settings_.delete_original = false;
    seal(file("keep.txt", "k"));
    EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
}

TEST_F(Seal, EmptyFileAndEmptyUser) {
    seal(file("empty.dat", ""), "pw", "");
    const auto [chain, extension] = read("empty.png");
    ASSERT_EQ(chain.chain.size(), 1u);
    EXPECT_EQ(chain.chain[0].user, "");
    EXPECT_EQ(chain.chain[0].previous_hash, "0");
    // This is the SHA-256 of empty input. The first record has no predecessor and carries "0" as
    // its previous hash.
    EXPECT_EQ(chain.chain[0].file_hash,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    std::ostringstream ignored;
    const auto payload = quorb::load_data(dir_ / "empty.png", ignored).first;
    // With no content to encrypt, these 44 bytes are the fixed cost of a crypto section.
    EXPECT_EQ(quorb::split_payload(payload)->crypto_section.size(), 44u);
}

TEST_F(Seal, ContinuesEvenABrokenHistory) {
    quorb::Blockchain broken;
    broken.add_block(quorb::Block("a", "0", "Encrypt", "a", "x", ""));
    broken.add_block(quorb::Block("a", "0", "Decrypt", "a", "x", ""));
    // Changing the memo after the block's hash was computed makes the two disagree. The assertion
    // that follows confirms the history is broken before the seal is tried.
    broken.chain[1].memo = "altered";
    ASSERT_FALSE(broken.is_chain_valid());
    // The stored extension matches r.pdf, because a different one would make the seal refuse the
    // container.
    quorb::save_binary_as_png(
        quorb::assemble_payload(quorb::as_bytes(std::string(44, 'c')), broken.to_json()),
        dir_ / "r.png", "pdf");
    seal(file("r.pdf", "again"));
    const auto chain = read("r.png").first;
    ASSERT_EQ(chain.chain.size(), 3u);
    EXPECT_EQ(chain.chain[1].memo, "altered");
    // The new record links to the hash stored in the altered block. The seal neither repairs nor
    // recomputes the old records, so the break stays visible.
    EXPECT_EQ(chain.chain[2].previous_hash, chain.chain[1].hash);
}

TEST_F(Seal, RefusalsWriteAndDeleteNothing) {
    // A damaged container at the output path.
    const std::string input = file("doc.txt", "d");
    // A correct PNG signature followed by bytes that are no valid chunk.
    file("doc.png", "\x89PNG\r\n\x1a\n garbage");
    EXPECT_THROW(seal(input), quorb::Error);
    EXPECT_TRUE(fs::exists(input));
    // A container without a readable history.
    quorb::save_binary_as_png(quorb::as_bytes("no marker"), dir_ / "doc.png", "txt");
    const std::string before = std::string(quorb::as_text(quorb::read_file(dir_ / "doc.png")));
    EXPECT_THROW(seal(input), quorb::Error);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "doc.png")), before);
    // A password that has no ISO-8859-1 form.
    fs::remove(dir_ / "doc.png");
    // These characters lie above U+00FF. The container was removed first, so the password is the
    // one remaining reason to refuse.
    EXPECT_THROW(seal(input, "パス"), quorb::Error);
    EXPECT_FALSE(fs::exists(dir_ / "doc.png"));
    EXPECT_TRUE(fs::exists(input));
    // Only doc.txt is left, so no temporary file stayed behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(Seal, APictureIsSealedInPlace) {
    const std::string picture = file("pic.png", "pixels");
    // The input and the output path are the same file. It holds plain bytes without a PNG
    // signature, so it is treated as content to seal, not as a damaged container.
    seal(picture);
    EXPECT_EQ(read("pic.png").second, "png");
    // Sealing the container itself again keeps its history.
    seal(picture);
    // The count of 2 shows that the second seal found the first one's history and added to it. The
    // file also survives the default deletion, since it is now the container.
    EXPECT_EQ(read("pic.png").first.chain.size(), 2u);
}

TEST_F(Seal, DeletePreFileFollowsLinksAndIgnoresMissingFiles) {
    const std::string target = file("target.txt", "t");
    CREATE_SYMLINK_OR_SKIP(target, dir_ / "link.txt");
    // Deletes the file the link points to, not merely the link.
    quorb::delete_pre_file((dir_ / "link.txt").string());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NO_THROW(quorb::delete_pre_file((dir_ / "nothing.txt").string()));
}

}  // namespace
