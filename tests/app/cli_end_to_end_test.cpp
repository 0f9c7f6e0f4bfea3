// Runs the built QUORB_Encryptor as a process: settings under a temporary APPDATA,
// the password piped in, no desktop and (unless a test gives one) no terminal. Cases that
// are a command, its input files and its expected output are scenario files instead
// (scenarios/); these need what a scenario cannot say: links, resource limits, signals,
// windows, large or damaged contents made here, records compared member by member.
#include <gtest/gtest.h>

#include "codec_support/whole_container.hpp"
#include "common/temp_folder.hpp"
#include "support/platform/environment.hpp"

#include "common/symlinks.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "common/process_runner.hpp"
#include "container/container_format.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;
using quorb::testing::RunOptions;
using quorb::testing::RunResult;

namespace {

const std::string VERIFY_REPORT =
    "=== VERIFY RESULT ===\n[OK] Payload SHA256 matches.\n[OK] Compressed SHA256 matches.\n"
    "Verification completed.\n";

std::string read_text(const fs::path& path) {
    return std::string(quorb::as_text(quorb::read_file(path)));
}

void write_text(const fs::path& path, std::string_view text) {
    quorb::write_file_atomic(path, quorb::as_bytes(text));
}

// Gives each test its own pair of folders: settings and keys live under appdata, inputs and
// outputs under work. The program runs with work as its working folder, so relative names in
// arguments and messages refer to it. A test writes its settings and inputs first, starts the
// program, then checks the status, both streams and the files left behind.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.path();
        // Left empty on purpose: unless a test calls settings(), the program starts without a
        // settings file and uses its defaults, under which a sealed input is deleted.
        fs::create_directories(root_ / "appdata");
        fs::create_directories(root_ / "work");
        work_ = root_ / "work";
    }

    // Must come before the run that should see it. The whole file is replaced, so values from an
    // earlier call do not survive a later one.
    void settings(std::string_view text) {
        // Nothing has made the program's own folder yet when a test calls this before its first
        // run.
        fs::create_directories(root_ / "appdata" / "QUORB_Encryptor");
        write_text(root_ / "appdata" / "QUORB_Encryptor" / "config.ini", text);
    }

    // Runs the command line with a password piped in by default. Passing nullopt supplies no input
    // text, for modes that need no password, while an empty string is an input that holds nothing.
    RunResult run(std::vector<std::string> args, std::optional<std::string> stdin_text = "pw\n") {
        RunOptions options;
        options.args = std::move(args);
        // Tests name the mode first, as in {"encrypt", "a.txt"}; the program needs 'cli' before it
        // to stay out of the window start.
        options.args.insert(options.args.begin(), "cli");
        options.stdin_text = std::move(stdin_text);
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        return quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
    }

    // A run of `program` with this test's folders and nothing piped in.
    RunOptions options(std::vector<std::string> args) {
        // Unlike run(), this does not add 'cli': callers put it in themselves or leave it out to
        // test a window start.
        RunOptions o;
        o.args = std::move(args);
        o.appdata = root_ / "appdata";
        o.working_folder = work_;
        return o;
    }

    void write_random(const std::string& name, std::size_t size) {
        // Seeding with the size makes the content the same on every run. Random bytes also barely
        // compress, so the container is about as large as its input, which the tests with size
        // limits rely on.
        std::mt19937 random(static_cast<unsigned>(size));
        std::string content(size, '\0');
        for (char& c : content) c = static_cast<char>(random());
        write_text(work_ / name, content);
    }

    // The container's history as the listing prints it.
    quorb::Json history(const std::string& container) {
        // The tallyglass mode prints the records as a JSON array on standard output, oldest first,
        // and needs no password.
        const RunResult r = run({"tallyglass", container, "--user", "x"}, std::nullopt);
        EXPECT_EQ(r.status, 0) << r.err;
        return quorb::parse_json(r.out);
    }

    // Every file of the work folder: proves that no temporary file stayed behind.
    std::vector<std::string> files() {
        // Only the top level is listed, with folders included, so a test that makes subfolders
        // cannot compare against plain file names alone.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_))
            names.push_back(quorb::path_to_utf8(e.path().filename()));
        // Directory iteration has no defined order; sorting makes the result comparable with a
        // literal list, which must itself be in byte order.
        std::sort(names.begin(), names.end());
        return names;
    }

    const quorb::test::TempDir folder_{"quorb_e2e_"};
    fs::path root_, work_;
};

TEST_F(Cli, RoundTripsEmptyJapaneseAndLargeFiles) {
    std::mt19937 random(7);
    std::string large(3 * 1024 * 1024 + 5, '\0');
    for (char& c : large) c = static_cast<char>(random());
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"empty.txt", ""},
        {"報告書.txt", "こんにちは\n"},
        {"big.bin", large},
    };
    for (const auto& [name, content] : inputs) {
        SCOPED_TRACE(name);
        // Names are UTF-8 texts here; the file system takes them as paths.
        const auto in_work = [&](const std::string& file) {
            return work_ / quorb::path_from_utf8(file);
        };
        write_text(in_work(name), content);
        const std::string base = name.substr(0, name.rfind('.'));
        const std::string ext = name.substr(name.rfind('.') + 1);

        RunResult r = run({"encrypt", name, "--user", "ユーザー", "--memo", "初回の封印"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Encryption completed: " + quorb::path_to_utf8(in_work(base + ".png")) +
                             "\nOriginal deleted: " + quorb::path_to_utf8(in_work(name)) + "\n");
        EXPECT_FALSE(fs::exists(in_work(name)));  // delete_original defaults to true

        r = run({"decrypt", base + ".png", "--user", "受取人", "--memo", "開封"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  VERIFY_REPORT + "Decryption completed: " + base + "." + ext + "_decrypted\n");
        EXPECT_EQ(read_text(in_work(base + "." + ext + "_decrypted")), content);

        const quorb::Json h = history(base + ".png");
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0]["operation_type"], "Encrypt");
        EXPECT_EQ(h[0]["user"], "ユーザー");
        EXPECT_EQ(h[0]["memo"], "初回の封印");
        EXPECT_EQ(h[1]["operation_type"], "Decrypt");
        EXPECT_EQ(h[1]["memo"], "開封");
        EXPECT_EQ(h[1]["previous_hash"], h[0]["hash"]);
        EXPECT_EQ(h[1]["file_hash"], h[0]["file_hash"]);
    }
    EXPECT_EQ(run({"verify-chain", "big.png", "--user", ""}, std::nullopt).out,
              "ブロックチェーンは整合しています。\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"big.bin_decrypted", "big.png", "empty.png",
                                                 "empty.txt_decrypted", "報告書.png",
                                                 "報告書.txt_decrypted"}));
}

TEST_F(Cli, SecondSealContinuesTheHistory) {
    // Keeps report.pdf in place, so that its presence after the run with --delete means something.
    settings("[general]\ndelete_original = false\n");
    write_text(work_ / "report.pdf", "v1");
    ASSERT_EQ(run({"encrypt", "report.pdf", "--user", "a"}).status, 0);
    write_text(work_ / "report.pdf", "v2");
    // --delete changes nothing: the setting alone decides, and it says keep.
    const RunResult r = run({"encrypt", "report.pdf", "--user", "b", "--delete"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(work_ / "report.pdf"));
    const quorb::Json h = history("report.png");
    ASSERT_EQ(h.size(), 2u);
    // The first record has no predecessor and holds the text '0' instead of a hash.
    EXPECT_EQ(h[0]["previous_hash"], "0");
    EXPECT_EQ(h[1]["previous_hash"], h[0]["hash"]);
    EXPECT_EQ(h[1]["user"], "b");
    // The two seals had different content, 'v1' and 'v2', so the file hashes must differ although
    // the chain is shared.
    EXPECT_NE(h[1]["file_hash"], h[0]["file_hash"]);
    EXPECT_EQ(run({"decrypt", "report.png", "--user", "c"}).status, 0);
    // A container restores its latest content; the earlier seal survives only as a history record.
    EXPECT_EQ(read_text(work_ / "report.pdf_decrypted"), "v2");
}

TEST_F(Cli, UnusableSettingsEndAWindowStartWithoutDesktop) {
    if (quorb::is_windows())
        GTEST_SKIP() << "a Windows desktop is always there to show a window on";
    settings("[general]\ndelete_original = sometimes\n");
    // Built by hand without arguments, since run() would add 'cli' and turn this into a
    // command-line start.
    RunOptions options;
    options.appdata = root_ / "appdata";
    options.working_folder = work_;
    options.stop_after_seconds = 10;  // a box waiting for a click would hang here
    const RunResult r = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the value of delete_original is not a boolean"), std::string::npos);
}

// A copy with the portable marker beside it keeps its settings in its own folder and
// leaves the user's profile alone; without the marker it uses the profile again.
TEST_F(Cli, PortableCopyKeepsItsSettingsBesideItself) {
    if (!quorb::is_windows()) GTEST_SKIP() << "only the Windows programs run portable";
    const fs::path copy = root_ / "stick" / fs::path(QUORB_ENCRYPTOR_PATH).filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(QUORB_ENCRYPTOR_PATH, copy);
    write_text(copy.parent_path() / quorb::PORTABLE_MARKER_FILE_NAME, "");
    write_text(work_ / "a.txt", "portable");
    RunOptions o = options({"cli", "encrypt", "a.txt", "--user", "u"});
    o.stdin_text = "pw\n";
    const RunResult sealed = quorb::testing::run_program(copy, o);
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_TRUE(fs::is_regular_file(copy.parent_path() / "QUORB_Encryptor" / "config.ini"));
    EXPECT_FALSE(fs::exists(root_ / "appdata" / "QUORB_Encryptor"));

    fs::remove(copy.parent_path() / quorb::PORTABLE_MARKER_FILE_NAME);
    o.args = {"cli", "verify-chain", "a.png", "--user", "u"};
    ASSERT_EQ(quorb::testing::run_program(copy, o).status, 0);
    EXPECT_TRUE(fs::is_regular_file(root_ / "appdata" / "QUORB_Encryptor" / "config.ini"));
}

TEST_F(Cli, SealingThroughALinkLosesNothing) {
    // The link's target is sealed in place; the container must not be deleted as "the input".
    write_text(work_ / "screenshot.png", "picture bytes");
    // The target is relative, so it is looked up in the folder that holds the link. The link's
    // name has no extension, unlike the file it points to.
    CREATE_SYMLINK_OR_SKIP("screenshot.png", work_ / "latest");
    RunResult r = run({"encrypt", "latest", "--user", "u"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The container is named after the file behind the link, not after 'latest'.
    EXPECT_EQ(r.out, "Encryption completed: " + (work_ / "screenshot.png").string() + "\n");
    EXPECT_TRUE(fs::is_symlink(work_ / "latest"));
    // The target was no container before, so this seal starts a new history with one record.
    EXPECT_EQ(history("screenshot.png").size(), 1u);
    r = run({"decrypt", "screenshot.png", "--user", "u"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The extension is taken from the name that was given. 'latest' has none, so nothing stands
    // between the dot and the suffix.
    EXPECT_EQ(read_text(work_ / "screenshot._decrypted"), "picture bytes");

    // A link with another name to the file: its target is deleted once the container is there.
    write_text(work_ / "report.pdf", "pdf");
    CREATE_SYMLINK_OR_SKIP("report.pdf", work_ / "current.pdf");
    // The container becomes report.png, from the target's name, and not current.png; the
    // decryption below finds it there.
    ASSERT_EQ(run({"encrypt", "current.pdf", "--user", "u"}).status, 0);
    EXPECT_FALSE(fs::exists(work_ / "report.pdf"));
    ASSERT_EQ(run({"decrypt", "report.png", "--user", "u"}).status, 0);
    EXPECT_EQ(read_text(work_ / "report.pdf_decrypted"), "pdf");
}

TEST_F(Cli, LinksAtOutputNamesAreNeverWrittenThrough) {
    // Without a question to stop it, a write that followed a link would reach the file outside the
    // work folder.
    settings("[general]\noverwrite_confirm = false\ndelete_original = false\n");
    fs::create_directories(root_ / "victim");
    // Lies outside the work folder and is compared after each step, so any write through a link
    // shows up as changed text.
    const fs::path notes = root_ / "victim" / "notes.txt";
    write_text(notes, "victim notes");
    write_text(work_ / "report.pdf", "secret report");

    // At the container's name: refused, as for any file that is not its container.
    CREATE_SYMLINK_OR_SKIP(notes, work_ / "report.png");
    RunResult r = run({"encrypt", "report.pdf", "--user", "u"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Not sealed: '" + (work_ / "report.png").string() +
                         "' already exists and is a link; it was left as it is\n");
    // Refusing must leave the link itself in place, not only the file it points to.
    EXPECT_TRUE(fs::is_symlink(work_ / "report.png"));
    EXPECT_EQ(read_text(notes), "victim notes");
    EXPECT_TRUE(fs::exists(work_ / "report.pdf"));

    // At the restored file's name: the link itself is replaced.
    fs::remove(work_ / "report.png");
    ASSERT_EQ(run({"encrypt", "report.pdf", "--user", "u"}).status, 0);
    CREATE_SYMLINK_OR_SKIP(notes, work_ / "report.pdf_decrypted");
    r = run({"decrypt", "report.png", "--user", "u"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The name now holds a regular file. That the notes are unchanged, checked below, shows the
    // link was replaced and not followed.
    EXPECT_FALSE(fs::is_symlink(work_ / "report.pdf_decrypted"));
    EXPECT_EQ(read_text(work_ / "report.pdf_decrypted"), "secret report");
    EXPECT_EQ(read_text(notes), "victim notes");

    // A container named through a link (the user's own): the container it points to gets
    // the new record and the link stays.
    fs::create_directories(work_ / "store");
    fs::rename(work_ / "report.png", work_ / "store" / "box.png");
    // The target is relative to the link's own folder, so it resolves to store/box.png.
    CREATE_SYMLINK_OR_SKIP(fs::path("store") / "box.png", work_ / "box.png");
    r = run({"decrypt", "box.png", "--user", "u"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(work_ / "box.png"));
    // The restored file takes its name and place from the link that was given, with the extension
    // stored in the container: box and pdf, beside the link and not in store.
    EXPECT_EQ(read_text(work_ / "box.pdf_decrypted"), "secret report");
    // Three records: the seal, the decryption as report.png and the one through the link. Reading
    // store/box.png directly proves that the last one reached the real container.
    EXPECT_EQ(history("store/box.png").size(), 3u);
}

// A seal ended from outside while it writes (POSIX: a termination request; Windows: the
// process terminated, which no handler sees) leaves no partial or temporary file. On POSIX
// the request comes when the progress line first shows, on one core: the seal has drawn
// its progress and has most of its work ahead, however fast the machine. The Windows
// runner has no terminal to watch and stops the seal after a second; where the seal is
// done by then, there is nothing to see.
TEST_F(Cli, SealEndedWhileWritingLeavesNoFile) {
    settings("[general]\ndelete_original = false\n");
    const bool posix = quorb::testing::runs_posix_children();
    write_random("big.bin", posix ? 96u << 20 : 384u << 20);
    RunOptions o = options({"cli", "encrypt", "big.bin", "--user", "u"});
    o.stdin_text = "pw\n";  // a password, as a prompt would wait
    if (posix) {
        o.terminal = true;
        o.terminal_streams = true;
        o.terminate_when_shown = "% ";
        o.one_core = true;
    } else {
        o.stop_after_seconds = 1;
    }
    const RunResult r = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, o);
    if (posix) {
        ASSERT_NE(r.status, 0) << "the seal ended before its stop: " << r.terminal;
    } else if (r.status == 0) {
        GTEST_SKIP() << "the seal ended before it could be stopped";
    }
    // Stopped just after its rename, a whole container may stand beside the input.
    if (fs::exists(work_ / "big.png")) {
        EXPECT_EQ(files(), (std::vector<std::string>{"big.bin", "big.png"}));
        EXPECT_EQ(run({"verify-chain", "big.png", "--user", "u"}, std::nullopt).status, 0);
    } else {
        EXPECT_EQ(files(), std::vector<std::string>{"big.bin"});
    }
}

TEST_F(Cli, FrontEndChoice) {
    if (std::string_view(TALLYGLASS_PATH).empty()) GTEST_SKIP() << "this build has no windows";
    // Tells the user that the window is being started and that 'cli' has to be given for the
    // command line.
    const std::string message = "GUIを起動します。CUIを使う場合は 'cli' を付けてください。\n";
    // 'gui' is an explicit choice and prints nothing. Any other first word that is not exactly
    // 'cli' starts the window with the message, including 'CLI' in capitals and a bare file name.
    const std::pair<std::vector<std::string>, std::string> rows[] = {
        {{"gui", "encrypt", "x"}, ""},
        {{"CLI", "encrypt"}, message},
        {{"report.pdf"}, message},
    };
    for (const auto& [args, expected] : rows) {
        SCOPED_TRACE(args[0]);
        RunOptions options;
        options.args = args;
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        options.stop_after_seconds = 3;  // the window stays open until it is closed
        // The status is not checked, because a window that opened is ended by the runner after
        // three seconds.
        const RunResult r = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
        EXPECT_EQ(r.out, expected);
        // The arguments of a window start must not reach the command-line parser, which would
        // answer an incomplete list with its usage.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos);
    }
    // Every start, the window's included, creates the settings file first.
    EXPECT_TRUE(fs::exists(root_ / "appdata" / "QUORB_Encryptor" / "config.ini"));
}

TEST_F(Cli, BrokenHistoryEndsTheCheckWithStatusOne) {
    write_text(work_ / "a.txt", "x");
    ASSERT_EQ(run({"encrypt", "a.txt", "--user", "u", "--memo", "first"}).status, 0);
    ASSERT_EQ(run({"decrypt", "a.png", "--user", "u", "--memo", "second"}).status, 0);
    // The second record's memo changed after its hash was taken.
    std::ostringstream ignored;
    // The container is opened with the program's own loader, so the payload, records included, can
    // be edited as plain bytes.
    const quorb::LoadedContainer loaded = quorb::load_binary_from_png(work_ / "a.png", ignored);
    std::string payload(quorb::as_text(loaded.data));
    // The quotes are part of the search, so it finds the memo as a JSON value and not a longer
    // text that contains the word.
    const std::size_t at = payload.find("\"second\"");
    ASSERT_NE(at, std::string::npos);
    // Eight characters, the word and its two quotes, are replaced by eight others, so nothing
    // after them moves.
    payload.replace(at, 8, "\"secomd\"");
    // Saving builds a fresh container around the edited payload, so the image and its checks are
    // in order and only the record's hash disagrees.
    quorb::save_binary_as_png(quorb::as_bytes(payload), work_ / "a.png", "txt");

    const RunResult r = run({"verify-chain", "a.png", "--user", "u"}, std::nullopt);
    EXPECT_EQ(r.status, 1);
    // The verdict that the chain has errors goes to standard output, with its leading space; the
    // error stream stays empty.
    EXPECT_EQ(r.out, " ブロックチェーンにエラーがあります\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, WindowsWithoutADesktopEndWithOneLine) {
    if (std::string_view(TALLYGLASS_PATH).empty()) GTEST_SKIP() << "this build has no windows";
    if (quorb::is_windows())
        GTEST_SKIP() << "a Windows desktop is always there to show a window on";
    // The percent sign marks the place of the reason, which differs by display and is filled in
    // below.
    const std::string main_line =
        "Cannot open the window: it needs a desktop, and none can be reached here (%). The "
        "command line works without one: QUORB_Encryptor cli <mode> <file> --user <name> "
        "(QUORB_Encryptor cli -h lists the modes).\n";
    const std::string viewer_line =
        "Tallyglass cannot open its window: it needs a desktop, and none can be reached here "
        "(%).\n";
    const std::string message = "GUIを起動します。CUIを使う場合は 'cli' を付けてください。\n";
    struct Start {
        fs::path program;
        std::vector<std::string> args;
        std::string out, err;
    };
    // The first word decides only whether the message is printed; all starts then fail in the same
    // way. The viewer is a program of its own with its own line.
    const Start starts[] = {
        {QUORB_ENCRYPTOR_PATH, {}, "", main_line},
        {QUORB_ENCRYPTOR_PATH, {"gui"}, "", main_line},
        {QUORB_ENCRYPTOR_PATH, {"report.pdf"}, message, main_line},
        {TALLYGLASS_PATH, {}, "", viewer_line},
    };
    // The first entry leaves DISPLAY unset; the second names a display on which no server is
    // expected to run.
    const std::pair<std::optional<std::string>, std::string> displays[] = {
        {std::nullopt, "DISPLAY is not set"},
        {":97", "the X display ':97' named by DISPLAY cannot be reached"},
    };
    for (const auto& [display, reason] : displays) {
        for (const Start& start : starts) {
            SCOPED_TRACE(start.program.filename().string() + " " +
                         (start.args.empty() ? "" : start.args[0]) + " " + display.value_or("-"));
            RunOptions o = options(start.args);
            if (display) o.environment = {{"DISPLAY", *display}};
            o.offscreen = false;
            o.stop_after_seconds = 30;  // a window that opened after all
            const RunResult r = quorb::testing::run_program(start.program, o);
            // A copy, since each start is used again with the next display and has to keep its
            // marker.
            std::string expected = start.err;
            // Each expected line must contain the marker: if find returned npos, replace would
            // throw out_of_range.
            expected.replace(expected.find('%'), 1, reason);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, start.out);
            EXPECT_EQ(r.err, expected);
        }
    }
}

TEST_F(Cli, CommandLineRunsWithoutTheWindowsLibrary) {
    if (std::string_view(WINDOW_LIBRARY_NAME).empty())
        GTEST_SKIP() << "this build links the window into the program";
    // A copy of the program with neither its window library beside it nor an installed one.
    const fs::path bare = root_ / "bare" / fs::path(QUORB_ENCRYPTOR_PATH).filename();
    fs::create_directories(bare.parent_path());
    fs::copy_file(QUORB_ENCRYPTOR_PATH, bare);
    write_text(work_ / "a.txt", "one");
    RunOptions seal = options({"cli", "encrypt", "a.txt", "--user", "u"});
    seal.stdin_text = "pw\n";
    ASSERT_EQ(quorb::testing::run_program(bare, seal).status, 0);

    // Its questions go to the terminal, as without a desktop.
    write_text(work_ / "a.txt_decrypted", "keep me");
    RunOptions unseal = options({"cli", "decrypt", "a.png", "--user", "u"});
    unseal.stdin_text = "pw\n";
    unseal.environment = {{"DISPLAY", ":0"}};
    const RunResult asked = quorb::testing::run_program(bare, unseal);
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.err,
              "ファイルが既に存在します: a.txt_decrypted は既に存在します。上書きしますか？ "
              "-> no (there is no terminal to answer on)\n");
    fs::remove(work_ / "a.txt_decrypted");
    unseal.environment.clear();
    ASSERT_EQ(quorb::testing::run_program(bare, unseal).status, 0);
    EXPECT_EQ(read_text(work_ / "a.txt_decrypted"), "one");

    // The window cannot open, and says why in one line.
    RunOptions window = options({});
    window.stop_after_seconds = 30;  // a window that opened after all
    const RunResult r = quorb::testing::run_program(bare, window);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string start =
        "Cannot open the window: its library " WINDOW_LIBRARY_NAME " is missing (looked for ";
    const std::string end =
        "). The command line works without it: QUORB_Encryptor cli <mode> <file> --user "
        "<name> (QUORB_Encryptor cli -h lists the modes).\n";
    EXPECT_EQ(r.err.substr(0, start.size()), start) << r.err;
    EXPECT_TRUE(r.err.ends_with(end)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(Cli, FullDiskAfterTheRestoredFileSaysWhatWasDone) {
    QUORB_SKIP_WITHOUT_POSIX_CHILD("the full disk is a file size limit (RLIMIT_FSIZE)");
    settings("[general]\ndelete_original = false\n");
    // Random content is needed: compressible data would give a container smaller than the restored
    // file, and no limit could separate the two.
    write_random("big.bin", 200000);
    ASSERT_EQ(run({"encrypt", "big.bin", "--user", "u"}).status, 0);
    const std::string container = read_text(work_ / "big.png");
    // Guarantees a gap of more than 10000 bytes between the restored file and the container, so
    // that the limit below falls clearly between them.
    ASSERT_GT(container.size(), 210000u);

    // Room for the restored file, not for the container written after it.
    RunOptions o = options({"cli", "decrypt", "big.png", "--user", "u"});
    o.stdin_text = "pw\n";
    // The limit applies to each file and lies halfway. With a container of 220000 bytes it would
    // be 210000: the 200000 restored bytes fit, the container does not.
    o.file_size_limit = (200000 + container.size()) / 2;
    const RunResult r = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, o);
    EXPECT_EQ(r.status, 1);
    // The completion line is missing, because the run failed after the restored file was in place.
    EXPECT_EQ(r.out, VERIFY_REPORT);
    EXPECT_EQ(r.err,
              "The file was restored to 'big.bin_decrypted', but the container 'big.png' could not "
              "be updated with its new history record and keeps its earlier content: Cannot write "
              "'big.png': File too large\n");
    EXPECT_EQ(read_text(work_ / "big.bin_decrypted"), read_text(work_ / "big.bin"));
    // The update failed without touching the old container, so it can still be opened.
    EXPECT_EQ(read_text(work_ / "big.png"), container);
    EXPECT_EQ(files(), (std::vector<std::string>{"big.bin", "big.bin_decrypted", "big.png"}));
}

TEST_F(Cli, AFileLargerThanTheMemoryLeftIsSignedVerifiedAndSealed) {
    QUORB_SKIP_WITHOUT_POSIX_CHILD("the memory left is an address space limit (RLIMIT_AS)");
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#endif
    // A sparse 1 GiB file: more than the address space left to the program, which keeps
    // enough for its libraries, its threads and their memory arenas. Every stage works
    // a buffer at a time, so the file's size does not matter.
    { std::ofstream(work_ / "huge.bin"); }
    fs::resize_file(work_ / "huge.bin", std::uintmax_t{1} << 30);
    for (const char* mode : {"sign", "verify-sign", "encrypt"}) {
        SCOPED_TRACE(mode);
        RunOptions o = options({"cli", mode, "huge.bin", "--user", "u"});
        o.stdin_text = "pw\n";
        o.address_space_limit = std::uint64_t{400} << 20;
        const RunResult r = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"huge.bin.sig", "huge.png"}));
}

TEST_F(Cli, RepairedDamageIsReportedOnTheErrorStream) {
    write_random("c.bin", 100000);
    ASSERT_EQ(run({"encrypt", "c.bin", "--user", "u"}).status, 0);
    const std::string intact_verdict = "ブロックチェーンは整合しています。\n";
    RunResult r = run({"verify-chain", "c.png", "--user", "u"}, std::nullopt);
    EXPECT_EQ(r.out, intact_verdict);
    EXPECT_EQ(r.err, "");

    // Three changed bytes in the image data, each in a codeword of its own.
    std::string damaged = read_text(work_ / "c.png");
    for (std::size_t k = 0; k < 3; ++k) damaged[damaged.size() / 2 + 700 * k] ^= 0x5a;
    write_text(work_ / "c.png", damaged);

    r = run({"verify-chain", "c.png", "--user", "u"}, std::nullopt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, intact_verdict);
    EXPECT_EQ(r.err,
              "Note: 'c.png' is damaged: 3 blocks were corrected by its error-correction data; a "
              "fresh copy of the container is advisable.\nNote: 'c.png' error correction: 3 "
              "codewords repaired; the worst used 1 of 16 correctable bytes; bytes of the PNG "
              "structure around the pixels were damaged.\n");

    r = run({"decrypt", "c.png", "--user", "u"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, VERIFY_REPORT + "Decryption completed: c.bin_decrypted\n");
    EXPECT_EQ(r.err,
              "Note: 'c.png' was damaged: 3 blocks were corrected by its error-correction data, "
              "and the container has been written again repaired; a fresh copy of the container "
              "is advisable.\n");

    // The container written by the unseal is whole again.
    r = run({"verify-chain", "c.png", "--user", "u"}, std::nullopt);
    EXPECT_EQ(r.out, intact_verdict);
    EXPECT_EQ(r.err, "");
}

}  // namespace
