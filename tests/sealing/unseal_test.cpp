#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "common/process_limits.hpp"
#include "common/temp_folder.hpp"
#include "container/container_format.hpp"
#include "container/container_record.hpp"
#include "container/png/png_reader.hpp"
#include "fixtures/png_fixtures.hpp"
#include "sealing/history/history_chain.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"
#include "support/platform/environment.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace {

class Unseal : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = folder_.path();
        dialogs_.warn = [this](const std::string& title, const std::string& text) {
            warnings_.push_back(title + "|" + text);
        };
        dialogs_.ask = [this](const std::string& title, const std::string& text) {
            questions_.push_back(title + "|" + text);
            return answer_;
        };
    }

    quorb::OperationContext ctx() { return {settings_, "u", {out_, err_}, dialogs_}; }

    std::string sealed(const std::string& name, std::string_view content) {
        quorb::write_file_atomic(dir_ / name, quorb::as_bytes(content));
        quorb::cli_encrypt((dir_ / name).string(), "pw", "", ctx());
        const std::string stem = name.substr(0, name.rfind('.'));
        return (dir_ / (stem + ".png")).string();
    }

    std::size_t records(const std::string& container) {
        std::ostringstream ignored;
        const auto payload = quorb::load_data(container, ignored).first;
        const auto parts = quorb::split_payload(payload);
        return quorb::Blockchain::from_json(quorb::decode_utf8_strict(parts->chain_section))
            .chain.size();
    }

    const quorb::test::TempDir folder_{"quorb_unseal_"};
    fs::path dir_;
    quorb::Settings settings_;
    quorb::DialogService dialogs_;
    std::vector<std::string> warnings_, questions_;
    bool answer_ = false;
    std::ostringstream out_, err_;
};

TEST_F(Unseal, AsksBeforeReplacingAndHonoursTheAnswer) {
    const std::string container = sealed("r.pdf", "content");
    const std::string output = (dir_ / "r.pdf_decrypted").string();
    quorb::write_file_atomic(output, quorb::as_bytes("existing"));

    out_.str("");
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 2);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0],
              "ファイルが既に存在します|" + output + " は既に存在します。上書きしますか？");
    EXPECT_TRUE(out_.str().ends_with("Decryption cancelled by user.\n"));
    EXPECT_EQ(quorb::as_text(quorb::read_file(output)), "existing");
    EXPECT_EQ(records(container), 1u);

    answer_ = true;
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 0);
    EXPECT_EQ(quorb::as_text(quorb::read_file(output)), "content");
    EXPECT_EQ(records(container), 2u);
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(Unseal, DigestWarningAppearsForTheCheckAndForTheUnsealRead) {
    const std::string container = sealed("d.txt", "digest");
    auto stored = quorb::load_protected_data_from_png(container);
    quorb::Json record = stored.record.stored();
    record["compressed_sha256"] = std::string(64, '0');
    const unsigned width = record["width"], height = record["height"];
    quorb::Bytes pixels = stored.protected_bytes;
    pixels.resize(std::size_t{width} * height * 3, 0);
    quorb::test::write_png(container, pixels, width, height, quorb::test::PngKind::Rgb,
                           {{"Halvaren", quorb::to_record_line(record)}});

    out_.str("");
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 0);
    const std::string warning = "Warning: 圧縮データSHA256不一致\n";
    const std::string out = out_.str();
    EXPECT_TRUE(out.starts_with(warning + "=== VERIFY RESULT ===\n")) << out;
    EXPECT_NE(out.find("Verification completed.\n" + warning), std::string::npos) << out;
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "d.txt_decrypted")), "digest");
}

TEST_F(Unseal, InvalidUtf8MemoFailsBeforeAnythingIsWritten) {
    const std::string container = sealed("m.txt", "memo");
    const auto before = quorb::read_file(container);
    EXPECT_THROW(quorb::cli_decrypt(container, "pw", "\xff", ctx()), quorb::Error);
    EXPECT_FALSE(fs::exists(dir_ / "m.txt_decrypted"));
    EXPECT_EQ(quorb::read_file(container), before);
}

// A file that is not a container gets its reading's error alone; a container damaged
// beyond the check first gets the warning that the error correction is tried.
TEST_F(Unseal, FailedCheckWarnsOnlyForAContainer) {
    const std::string plain = (dir_ / "plain.png").string();
    quorb::write_file_atomic(plain, quorb::as_bytes("not a container"));
    EXPECT_THROW(quorb::cli_decrypt(plain, "pw", "", ctx()), quorb::Error);
    EXPECT_NE(out_.str().find("[FATAL] Verification failed: "), std::string::npos);
    EXPECT_EQ(out_.str().find("Warning: "), std::string::npos) << out_.str();
    EXPECT_TRUE(warnings_.empty());

    const std::string container = sealed("cut.txt", std::string(200000, 'z'));
    fs::resize_file(container, fs::file_size(container) / 2);
    out_.str("");
    EXPECT_THROW(quorb::cli_decrypt(container, "pw", "", ctx()), quorb::Error);
    EXPECT_NE(
        out_.str().find("Warning: 暗号化データの検証に失敗しました。ECCによるデータの復元を試行"
                        "します。\n"),
        std::string::npos)
        << out_.str();
    EXPECT_EQ(warnings_, std::vector<std::string>{"Warning|暗号化データの検証に失敗しましたが、ECC"
                                                  "によるデータの復元を試行します。"});
}

TEST_F(Unseal, HandMadeContainers) {
    const std::string path = (dir_ / "m.png").string();
    const auto write = [&](std::string_view crypto, std::string_view chain, std::string ext) {
        quorb::save_binary_as_png(quorb::assemble_payload(quorb::as_bytes(crypto), chain), path,
                                  ext);
    };
    // A crypto section too short to hold salt, nonce and tag fails like a wrong password.
    write("short", "[]", "txt");
    try {
        quorb::cli_decrypt(path, "pw", "", ctx());
        ADD_FAILURE();
    } catch (const quorb::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "復号に失敗しました。\nパスワードが間違っているか、ファイルが破損・改竄されていま"
                  "す。");
    }
    // A damaged history beside a crypto section that does not authenticate.
    write(std::string(60, 'c'), "[{\"timestamp\": 1}]", "txt");
    EXPECT_THROW(quorb::cli_decrypt(path, "pw", "", ctx()), quorb::Error);
    // An extension that would lead the restored file into another folder.
    write(std::string(60, 'c'), "[]", "/../../evil");
    EXPECT_THROW(quorb::cli_decrypt(path, "pw", "", ctx()), quorb::Error);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The history is no part of what the password authenticates: one that cannot be read or
// take another record must not keep the user from the file. The file is restored, the
// container stays byte for byte, and the error says both.
TEST_F(Unseal, HistoryThatCannotTakeTheRecordStillLetsTheFileBeRestored) {
    const std::string container = sealed("r.txt", "the file");
    std::ostringstream ignored;
    const auto payload = quorb::load_data(container, ignored).first;
    const quorb::Bytes crypto(quorb::split_payload(payload)->crypto_section.begin(),
                              quorb::split_payload(payload)->crypto_section.end());
    const std::string chain(quorb::as_text(quorb::split_payload(payload)->chain_section));
    const auto changed = [&](const std::string& from, const std::string& to) {
        const std::size_t at = chain.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return std::string(chain).replace(at, from.size(), to);
    };
    const std::string date = chain.substr(chain.find("\"timestamp\": \"") + 14, 10);
    const std::string time = chain.substr(chain.find(date) + 11, 2);
    // 100000 records, as many as a history may hold: one more is refused.
    std::string full = "[";
    const std::string record =
        chain.substr(chain.find('{'), chain.rfind('}') - chain.find('{') + 1);
    for (int i = 0; i < 100000; ++i) full += (i == 0 ? "" : ",") + record;
    full += "]";
    const std::vector<std::pair<std::string, std::string>> histories = {
        {"a day that does not exist", changed(date, "2026-02-30")},
        {"the hour 24", changed(date + " " + time, date + " 24")},
        {"invalid UTF-8", changed("\"memo\": \"\"", "\"memo\": \"\xff\"")},
        {"a lone surrogate", changed("\"memo\": \"\"", "\"memo\": \"\\ud800\"")},
        {"a member that is not a string", changed("\"memo\": \"\"", "\"memo\": 5")},
        {"100000 records", full},
    };
    for (const auto& [name, history] : histories) {
        SCOPED_TRACE(name);
        quorb::save_binary_as_png(quorb::assemble_payload(crypto, history), container, "txt");
        fs::remove(dir_ / "r.txt_decrypted");
        const quorb::Bytes before = quorb::read_file(container);
        try {
            quorb::cli_decrypt(container, "pw", "", ctx());
            ADD_FAILURE() << "reported as completed";
        } catch (const quorb::Error& e) {
            EXPECT_EQ(e.kind(), quorb::ErrorKind::restored_unrecorded);
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "The file was restored to '" + (dir_ / "r.txt_decrypted").string() +
                "', but the container '" + container +
                "' could not be updated with its new history record and keeps its earlier "
                "content: its history cannot take the new record ("))
                << e.what();
        }
        EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "r.txt_decrypted")), "the file");
        EXPECT_EQ(quorb::read_file(container), before);
        // A wrong password still restores nothing.
        fs::remove(dir_ / "r.txt_decrypted");
        EXPECT_THROW(quorb::cli_decrypt(container, "wrong", "", ctx()), quorb::Error);
        EXPECT_FALSE(fs::exists(dir_ / "r.txt_decrypted"));
    }
}

// Another program that bypasses the lock replaces the container while an operation runs
// (here: from the operation's progress reports). The operation never renames over it, so
// the other program's records stay, and it says what happened.
TEST_F(Unseal, AContainerReplacedMeanwhileIsNeverWrittenOver) {
    const std::string container = sealed("c.txt", "contents");
    const std::string other = sealed("o.txt", "another file");
    const quorb::Bytes replacement = quorb::read_file(other);
    struct Case {
        std::string name;
        bool seal;
        bool after_point_of_no_return;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"seal", true, false, "Not sealed: '" + container + "' was changed by another program"},
        {"unseal, while reading", false, false,
         "Not unsealed: '" + container + "' was changed by another program meanwhile; nothing"},
        {"unseal, while writing the container", false, true,
         "The file was restored to '" + (dir_ / "c.txt_decrypted").string() + "', but"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorb::write_file_atomic(dir_ / "c.txt", quorb::as_bytes("contents"));
        quorb::cli_encrypt((dir_ / "c.txt").string(), "pw", "", ctx());
        fs::remove(dir_ / "c.txt_decrypted");
        quorb::write_file_atomic(dir_ / "c.txt", quorb::as_bytes("contents"));
        bool tried = false, replaced = false;
        quorb::OperationContext watched = ctx();
        // One worker: the container is written again after the restored file, not beside it.
        watched.progress =
            quorb::Progress{[&](const quorb::ProgressReport& r) {
                                if (tried || r.stoppable == c.after_point_of_no_return) return;
                                tried = true;
                                try {
                                    quorb::write_file_atomic(container, replacement);
                                    replaced = true;
                                } catch (const quorb::Error&) {
                                    // Windows replaces no file while the unseal has it open to
                                    // read.
                                }
                            },
                            {},
                            1};
        try {
            if (c.seal) {
                quorb::cli_encrypt((dir_ / "c.txt").string(), "pw", "", watched);
            } else {
                quorb::cli_decrypt(container, "pw", "", watched);
            }
            if (!replaced && quorb::is_windows()) continue;  // no other program could replace it
            ADD_FAILURE() << "reported as completed";
        } catch (const quorb::Error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message_start)) << e.what();
            EXPECT_NE(std::string(e.what()).find("was changed by another program meanwhile"),
                      std::string::npos)
                << e.what();
        }
        if (!replaced && quorb::is_windows()) continue;
        EXPECT_TRUE(replaced);
        EXPECT_EQ(quorb::read_file(container), replacement);
        EXPECT_EQ(fs::exists(dir_ / "c.txt_decrypted"), c.after_point_of_no_return);
        EXPECT_TRUE(fs::exists(dir_ / "c.txt"));  // the sealed file is kept
    }
}

TEST_F(Unseal, EmptyHistoryStartsTheChainAndNoExtensionKeepsTheDot) {
    const std::string container = sealed("README", "text");
    // Replace the history by an empty one, keeping the crypto section.
    std::ostringstream ignored;
    auto payload = quorb::load_data(container, ignored).first;
    const auto parts = quorb::split_payload(payload);
    quorb::save_binary_as_png(quorb::assemble_payload(parts->crypto_section, "[]"), container, "");

    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 0);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "README._decrypted")), "text");
    auto again = quorb::load_data(container, ignored).first;
    const auto chain = quorb::Blockchain::from_json(
        quorb::decode_utf8_strict(quorb::split_payload(again)->chain_section));
    ASSERT_EQ(chain.chain.size(), 1u);
    EXPECT_EQ(chain.chain[0].previous_hash, "0");
    EXPECT_EQ(chain.chain[0].operation_type, "Decrypt");
    // The crypto section is written back byte for byte.
    EXPECT_TRUE(std::ranges::equal(quorb::split_payload(again)->crypto_section,
                                   quorb::split_payload(payload)->crypto_section));
}

// A name with ESC and a line break reaches the completion lines escaped, as in error
// messages, so it can neither drive the terminal nor fake a line.
TEST_F(Unseal, CompletionLinesEscapeTheName) {
    if (quorb::is_windows()) GTEST_SKIP() << "Windows file names cannot hold control characters";
    out_.str("");
    const std::string container = sealed("e\x1b[2J\nx.txt", "escaped");
    const std::string shown = (dir_ / "e\\x1b[2J\\nx").string();
    EXPECT_EQ(out_.str(),
              "Encryption completed: " + shown + ".png\nOriginal deleted: " + shown + ".txt\n");
    out_.str("");
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 0);
    EXPECT_TRUE(out_.str().ends_with("\nDecryption completed: " + shown + ".txt_decrypted\n"))
        << out_.str();
}

// The disk fills up while the restored file is written (a file size limit in a child
// process stands in for it): that is our own failure, not damage of the container. The
// unseal stops at once with the file system's message, reads the container once and
// warns of nothing.
TEST_F(Unseal, ADiskFullWhileRestoringIsNoDamage) {
    if (!quorb::test::can_limit_file_size())
        GTEST_SKIP() << "this system cannot limit the size of a process's files";
    const std::string container = sealed("f.bin", std::string(1 << 20, 'f'));
    const auto before = quorb::read_file(container);
    const auto run = [&] {
        if (!quorb::test::limit_file_size(256u << 10)) std::_Exit(1);
        int readings = 0;
        auto context = ctx();
        context.progress.report = [&](const quorb::ProgressReport& r) {
            if (r.phase == quorb::phase::read_image && r.done == 0) ++readings;
        };
        std::string message;
        try {
            quorb::cli_decrypt(container, "pw", "", context);
        } catch (const quorb::Error& e) {
            message = e.what();
        }
        std::_Exit(message.ends_with(": File too large") && readings == 1 && warnings_.empty() &&
                           out_.str().find("Warning") == std::string::npos
                       ? 0
                       : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(quorb::read_file(container), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace

// From 64 KiB on, the container written again takes its image's start from the one read
// instead of encrypting the restored file again: byte for byte what the full writing
// gives, also when the image grows a column, and whatever happens to the restored file
// once it is in place. A container whose reading repaired damage is written in full,
// so the damage is not carried over.
TEST_F(Unseal, RewriteFromTheContainerReadIsTheFullWriting) {
    constexpr std::size_t kWidthGrows = 1057076;  // the new record adds a column here
    struct Case {
        std::size_t size;
        bool damaged;
    };
    answer_ = true;
    for (const Case c : {Case{3u << 20, false}, Case{kWidthGrows, false}, Case{200'000, false},
                         Case{3u << 20, true}}) {
        auto context = ctx();
        // Fixed, so that the history's compressed size, and with it the width, is too.
        context.clock = [] { return quorb::Timestamp{1'700'000'000'123'456, 0}; };
        context.random_bytes = [](std::span<std::uint8_t> bytes) {
            std::fill(bytes.begin(), bytes.end(), std::uint8_t{7});
        };
        quorb::write_file_atomic(dir_ / "r.bin", quorb::as_bytes(std::string(c.size, 'r')));
        quorb::cli_encrypt((dir_ / "r.bin").string(), "pw", "", context);
        const fs::path container = dir_ / "r.png";
        const fs::path copy = dir_ / "copy.png";
        fs::copy_file(container, copy);
        const auto width = [](const fs::path& png) {
            return quorb::read_png_metadata(png)["width"].get<std::uint32_t>();
        };
        const std::uint32_t width_before = width(container);
        if (c.damaged) {
            quorb::DecodedPng image = quorb::read_png_rgb(container, quorb::PNG_METADATA_KEY);
            image.rgb[image.rgb.size() / 2] ^= 0x5a;
            quorb::test::write_png(container, image.rgb, image.width, image.height,
                                   quorb::test::PngKind::Rgb,
                                   {{std::string(quorb::PNG_METADATA_KEY), *image.text}});
        }

        context.reuse_read_image = false;
        ASSERT_EQ(quorb::cli_decrypt(copy.string(), "pw", "", context), 0);

        context.reuse_read_image = true;
        bool spoiled = false;
        context.progress.report = [&](const quorb::ProgressReport& r) {
            if (r.phase == quorb::phase::write_image && !spoiled && !c.damaged) {
                quorb::write_file_atomic(dir_ / "r.bin", quorb::as_bytes("changed"));
                spoiled = true;
            }
        };
        ASSERT_EQ(quorb::cli_decrypt(container.string(), "pw", "", context), 0) << c.size;
        EXPECT_EQ(spoiled, !c.damaged);
        EXPECT_EQ(quorb::read_file(container), quorb::read_file(copy)) << c.size;
        EXPECT_EQ(width(container), c.size == kWidthGrows ? width_before + 1 : width_before);
        // The next case starts a history of its own.
        fs::remove(container);
        fs::remove(copy);
    }
}

// A disk that fills while the container's image is taken over ends the unseal with the
// file system's message at once: the full writing, which would fail the same way, is not
// tried as well (here it would fail otherwise, as the restored file is changed as soon as
// the container's writing starts). The container keeps its earlier content.
TEST_F(Unseal, ADiskFullWhileTakingTheImageOverIsReportedAtOnce) {
    if (!quorb::test::can_limit_file_size())
        GTEST_SKIP() << "this system cannot limit the size of a process's files";
    answer_ = true;
    const std::size_t size = 3u << 20;
    const std::string container = sealed("t.bin", std::string(size, 't'));
    const auto before = quorb::read_file(container);
    const auto run = [&] {
        // Room for the restored file, not for the container, which is a seventh larger.
        if (!quorb::test::limit_file_size(size + (size >> 4))) std::_Exit(1);
        auto context = ctx();
        context.progress.report = [&](const quorb::ProgressReport& r) {
            if (r.phase == quorb::phase::write_image) {
                quorb::write_file_atomic(dir_ / "t.bin_decrypted", quorb::as_bytes("changed"));
            }
        };
        std::string message;
        try {
            quorb::cli_decrypt(container, "pw", "", context);
        } catch (const quorb::Error& e) {
            message = e.what();
        }
        std::_Exit(message.find("could not be updated") != std::string::npos &&
                           message.ends_with(": File too large")
                       ? 0
                       : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(quorb::read_file(container), before);
}

namespace {

// The overwrite question comes before the work, once; it comes again only for a file
// that appeared at the restored name while the unseal ran. A repaired container and a
// broken history are told to the front end as well as written.
TEST_F(Unseal, OverwriteQuestionComesFirstAndOnlyOnce) {
    const std::string container = sealed("q.txt", std::string(300000, 'q'));
    const fs::path restored = dir_ / "q.txt_decrypted";
    quorb::write_file_atomic(restored, quorb::as_bytes("old"));
    answer_ = true;
    quorb::OperationContext asked = ctx();
    bool question_before_work = false;
    asked.progress.report = [&](const quorb::ProgressReport&) {
        if (!question_before_work) question_before_work = questions_.size() == 1;
    };
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", asked), 0);
    EXPECT_TRUE(question_before_work);
    EXPECT_EQ(questions_.size(), 1u);

    fs::remove(restored);
    questions_.clear();
    answer_ = false;
    quorb::OperationContext appearing = ctx();
    appearing.progress.report = [&](const quorb::ProgressReport&) {
        if (!fs::exists(restored)) quorb::write_file_atomic(restored, quorb::as_bytes("new"));
    };
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", appearing), quorb::UNSEAL_DECLINED);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(quorb::as_text(quorb::read_file(restored)), "new");
    EXPECT_TRUE(out_.str().ends_with("Decryption cancelled by user.\n"));
}

TEST_F(Unseal, TellsOfARepairAndOfABrokenHistory) {
    const std::string container = sealed("n.txt", std::string(300000, 'n'));
    // A record changed: the chain check fails, the unseal goes on and says so.
    std::ostringstream ignored;
    const auto [payload, extension] = quorb::load_data(container, ignored);
    const auto parts = quorb::split_payload(payload);
    quorb::Blockchain chain =
        quorb::Blockchain::from_json(quorb::decode_utf8_strict(parts->chain_section));
    chain.chain[0].memo = "rewritten";
    quorb::save_binary_as_png(quorb::assemble_payload(parts->crypto_section, chain.to_json()),
                              container, extension);
    // One byte of the image changed: the parity repairs it.
    quorb::Bytes bytes = quorb::read_file(container);
    bytes[bytes.size() / 2] ^= 0x01;
    quorb::write_file_atomic(container, bytes);

    std::vector<quorb::OperationNotice> notices;
    quorb::OperationContext told = ctx();
    told.notice = [&](const quorb::OperationNotice& n) { notices.push_back(n); };
    out_.str("");
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", told), 0);
    EXPECT_TRUE(out_.str().ends_with("Warning: the history of '" + container +
                                     "' is broken (its chain check fails); the file was "
                                     "restored all the same\n"))
        << out_.str();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, quorb::NoticeKind::history_broken);
    EXPECT_EQ(notices[1].kind, quorb::NoticeKind::container_repaired);
    EXPECT_EQ(notices[1].path, container);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "n.txt_decrypted")), std::string(300000, 'n'));
}

// A container whose record an image optimiser stripped: restored under the name of an
// empty extension, the record's absence said, and the new container carries one again.
TEST_F(Unseal, StrippedRecordIsRecoveredAndWrittenBack) {
    const std::string content(70000, 'x');
    const std::string container = sealed("s.pdf", content);
    const quorb::DecodedPng image = quorb::read_png_rgb(container, "Halvaren");
    quorb::test::write_png(container, image.rgb, image.width, image.height,
                           quorb::test::PngKind::Rgb, {});
    EXPECT_EQ(quorb::cli_decrypt(container, "pw", "", ctx()), 0);
    EXPECT_EQ(quorb::as_text(quorb::read_file(dir_ / "s._decrypted")), content);
    EXPECT_NE(err_.str().find("had no metadata record"), std::string::npos) << err_.str();
    const quorb::Json record = quorb::read_png_metadata(container);
    EXPECT_EQ(record["encoder"], "Halvaren PNG v3");
    EXPECT_EQ(record["text_metadata"], "");
    EXPECT_EQ(records(container), 2u);  // the seal's record taken over, and the unseal's
}

}  // namespace
