// No history record and no file is lost: programs started together on one container,
// and failures (full disk, read-only folder, a folder in the way, an input changed
// while it is sealed) that must leave every file as it was. Runs the built program.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "common/process_runner.hpp"
#include "common/temp_folder.hpp"
#include "support/container_lock.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"

namespace fs = std::filesystem;
using quorb::testing::RunOptions;
using quorb::testing::RunResult;

namespace {

const std::string CHAIN_VALID = "ブロックチェーンは整合しています。\n";

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

void write_file(const fs::path& path, std::string_view content, fs::perms perms) {
    quorb::write_file_atomic(path, quorb::as_bytes(content));
    fs::permissions(path, perms);
}

// A file or folder as a test sees it afterwards.
struct Entry {
    std::string content;  // empty for a folder
    fs::perms perms;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << e.content.size() << " bytes, mode " << std::oct << static_cast<int>(e.perms);
}

// True when another process has `file` open: a program that waits for a lock has
// read its input and opened the lock file.
bool opened_by_another_process(const fs::path& file) {
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    // A child forked by this test holds the test's own descriptors until it has started
    // the program: only a process running another program counts.
    const fs::path own_program = fs::read_symlink("/proc/self/exe", ec);
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(process.path() / "exe", ec) == own_program) continue;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ec)) {
            if (fs::read_symlink(fd.path(), ec) == file) return true;
        }
    }
    return false;
}

class NoLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.path();
        work_ = root_ / "work";
        runtime_ = root_ / "runtime";
        reset_work_folder();
        fs::create_directories(root_ / "appdata" / "QUORB_Encryptor");
        fs::create_directories(runtime_);
        // Whatever the umask: the unprivileged runs pass through these folders too.
        for (const fs::path& folder :
             {root_, root_ / "appdata", root_ / "appdata" / "QUORB_Encryptor"}) {
            fs::permissions(folder, fs::perms(0755));
        }
        // The programs and this test share the folder of the lock files.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        settings("[general]\noverwrite_confirm = false\n");
    }

    void reset_work_folder() {
        if (fs::exists(work_)) fs::permissions(work_, fs::perms::owner_all);
        fs::remove_all(work_);
        fs::create_directories(work_);
        fs::permissions(work_, fs::perms(0755));
    }

    void settings(std::string_view text) {
        // Readable by the unprivileged user too.
        write_file(root_ / "appdata" / "QUORB_Encryptor" / "config.ini", text, fs::perms(0644));
    }

    RunResult run(std::vector<std::string> args, RunOptions options = {}) {
        options.args = std::move(args);
        options.args.insert(options.args.begin(), "cli");
        options.stdin_text = "pw\n";
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        options.environment.emplace_back("XDG_RUNTIME_DIR", runtime_.string());
        // The user "nobody" cannot start a program in a build folder inside a private
        // folder (root's home is one); it gets a copy in the test's own folder.
        const fs::path program = options.unprivileged ? quorb::testing::program_reachable_by_others(
                                                            QUORB_ENCRYPTOR_PATH, root_ / "program")
                                                      : fs::path(QUORB_ENCRYPTOR_PATH);
        return quorb::testing::run_program(program, options);
    }

    // A shell script run in the work folder with the program's path as "$P".
    RunResult run_script(const std::string& script) {
        RunOptions options;
        options.args = {"-c", "P=\"$0\"\n" + script, QUORB_ENCRYPTOR_PATH};
        options.deadline_seconds = 500;  // 40 programs one after the other on a busy machine
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        options.environment.emplace_back("XDG_RUNTIME_DIR", runtime_.string());
        return quorb::testing::run_program("/bin/sh", options);
    }

    quorb::Json history(const std::string& container) {
        const RunResult r = run({"tallyglass", container, "--user", "x"});
        EXPECT_EQ(r.status, 0) << r.err;
        return quorb::parse_json(r.out);
    }

    std::string chain_check(const std::string& container) {
        return run({"verify-chain", container, "--user", "x"}).out;
    }

    std::map<std::string, Entry> snapshot() {
        std::map<std::string, Entry> entries;
        for (const auto& e : fs::recursive_directory_iterator(work_)) {
            const std::string content =
                e.is_regular_file() ? std::string(quorb::as_text(quorb::read_file(e.path()))) : "";
            entries[fs::relative(e.path(), work_).string()] = {content, e.status().permissions()};
        }
        return entries;
    }

    const quorb::test::TempDir folder_{"quorb_no_loss_"};
    fs::path root_, work_, runtime_;
};

// The error stream less the lines of a program that waited for the other one's lock.
std::string without_waiting_lines(const std::string& err) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("waiting for another program that is writing '")) {
            kept += line + "\n";
        }
    }
    return kept;
}

TEST_F(NoLoss, TwoProgramsSealingAndUnsealingOneContainerKeepEveryRecord) {
    settings("[general]\noverwrite_confirm = false\ndelete_original = false\n");
    write_file(work_ / "f.txt", "small file", fs::perms(0644));
    ASSERT_EQ(run({"encrypt", "f.txt", "--user", "start"}).status, 0);

    // Program A seals on odd steps and unseals on even ones, program B the other way.
    const RunResult r = run_script(R"(
worker() {
    i=1
    while [ $i -le 20 ]; do
        if [ $(( (i + $2) % 2 )) -eq 1 ]; then
            echo pw | "$P" cli encrypt f.txt --user "$1" --memo "$1 $i" >/dev/null ||
                echo "$1 $i failed" >&2
        else
            echo pw | "$P" cli decrypt f.png --user "$1" --memo "$1 $i" >/dev/null ||
                echo "$1 $i failed" >&2
        fi
        i=$((i + 1))
    done
}
worker A 0 & worker B 1 & wait
)");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(without_waiting_lines(r.err), "");

    const quorb::Json h = history("f.png");
    ASSERT_EQ(h.size(), 41u);
    std::set<std::string> seen;
    for (std::size_t i = 1; i < h.size(); ++i) {
        const std::string user = h[i]["user"].get<std::string>();
        const std::string memo = h[i]["memo"].get<std::string>();
        const int step = std::stoi(memo.substr(2));
        EXPECT_EQ(memo.substr(0, 2), user + " ");
        const bool seal = (step + (user == "A" ? 0 : 1)) % 2 == 1;
        EXPECT_EQ(h[i]["operation_type"], seal ? "Encrypt" : "Decrypt") << memo;
        EXPECT_EQ(h[i]["previous_hash"], h[i - 1]["hash"]);
        seen.insert(memo);
    }
    EXPECT_EQ(seen.size(), 40u);
    EXPECT_EQ(chain_check("f.png"), CHAIN_VALID);
    EXPECT_EQ(snapshot().size(), 3u);  // f.txt, f.png, f.txt_decrypted: no temporary file
}

TEST_F(NoLoss, TwoSealsStartedTogetherWithoutContainerKeepBothRecords) {
    settings("[general]\ndelete_original = false\n");
    write_file(work_ / "f.txt", "small file", fs::perms(0644));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        fs::remove(work_ / "f.png");
        const RunResult r = run_script(R"(
(echo pw | "$P" cli encrypt f.txt --user A --memo "from A" >/dev/null || echo A failed >&2) &
(echo pw | "$P" cli encrypt f.txt --user B --memo "from B" >/dev/null || echo B failed >&2) &
wait
)");
        ASSERT_EQ(without_waiting_lines(r.err), "");
        const quorb::Json h = history("f.png");
        ASSERT_EQ(h.size(), 2u);
        const std::set<std::string> memos = {h[0]["memo"].get<std::string>(),
                                             h[1]["memo"].get<std::string>()};
        EXPECT_EQ(memos, (std::set<std::string>{"from A", "from B"}));
        EXPECT_EQ(h[0]["user"], h[0]["memo"] == "from A" ? "A" : "B");
        EXPECT_EQ(h[1]["user"], h[1]["memo"] == "from A" ? "A" : "B");
        EXPECT_EQ(chain_check("f.png"), CHAIN_VALID);
        EXPECT_EQ(snapshot().size(), 2u);
    }
}

// What happens to the input between its reading and the writing of the container.
enum class Meanwhile { nothing, input_shrinks, input_vanishes };

struct FailureCase {
    std::string name;
    std::size_t input_size;
    bool container_first;  // seal the input once before the run (and write it again)
    std::vector<std::string> args;
    std::string message;  // part of the error output
    std::optional<unsigned long long> file_size_limit = std::nullopt;
    bool read_only_folder = false;
    bool folder_at_restored_name = false;
    Meanwhile meanwhile = Meanwhile::nothing;
    bool restored_file_stays = false;  // the container failed after the restored file
};

TEST_F(NoLoss, FailuresLeaveEveryFileAsItWas) {
    if (geteuid() == 0 && !quorb::testing::reachable_by_others(work_)) {
        GTEST_SKIP() << "the temporary folder " << root_
                     << " is out of reach of other users, and the read-only folder cases run "
                        "the program as the user \"nobody\"; set TMPDIR to a folder they can reach";
    }
    const std::vector<std::string> seal = {"encrypt", "f.bin", "--user", "u", "--memo", "m"};
    const std::vector<std::string> unseal = {"decrypt", "f.png", "--user", "u", "--memo", "m"};
    const std::string too_large = "File too large";
    const std::string denied = "Permission denied";
    const std::string changed = "changed or disappeared while it was being sealed";
    // A container is about 1.15 times its input; 100000 input bytes fit under a limit of
    // 105000 bytes while their container does not.
    const std::vector<FailureCase> cases = {
        {"disk full, new container", 200000, false, seal, too_large, 100000},
        {"disk full, replaced container", 200000, true, seal, too_large, 100000},
        {"disk full, restored file", 200000, true, unseal, too_large, 100000},
        {"disk full, unsealed container", 100000, true, unseal, too_large, 105000, false, false,
         Meanwhile::nothing, true},
        {"read-only folder, new container", 1000, false, seal, denied, {}, true},
        {"read-only folder, replaced container", 1000, true, seal, denied, {}, true},
        {"read-only folder, unseal", 1000, true, unseal, denied, {}, true},
        {"folder at the restored name", 1000, true, unseal, "Is a directory", {}, false, true},
        {"input shrinks", 1000, false, seal, changed, {}, false, false, Meanwhile::input_shrinks},
        {"input vanishes", 1000, false, seal, changed, {}, false, false, Meanwhile::input_vanishes},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_work_folder();
        const std::string content = random_bytes(c.input_size, 3);
        write_file(work_ / "f.bin", content, fs::perms(0604));
        if (c.container_first) {
            ASSERT_EQ(run({"encrypt", "f.bin", "--user", "first"}).status, 0);
            fs::permissions(work_ / "f.png", fs::perms(0644));
            write_file(work_ / "f.bin", content, fs::perms(0604));
        }
        if (c.folder_at_restored_name) {
            fs::create_directory(work_ / "f.bin_decrypted");
            write_file(work_ / "f.bin_decrypted" / "inside", "kept", fs::perms(0644));
        }
        const auto before = snapshot();
        if (c.read_only_folder) fs::permissions(work_, fs::perms(0555));

        RunOptions options;
        options.file_size_limit = c.file_size_limit;
        options.unprivileged = c.read_only_folder;
        RunResult r;
        if (c.meanwhile == Meanwhile::nothing) {
            r = run(c.args, options);
        } else {
            // Hold the container's lock so that the seal waits after reading its input.
            auto lock = std::make_optional<quorb::ContainerLock>(work_ / "f.png");
            std::thread program([&] { r = run(c.args, options); });
            const auto lock_file = quorb::container_lock_file(work_ / "f.png");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!opened_by_another_process(lock_file) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (c.meanwhile == Meanwhile::input_shrinks) {
                fs::resize_file(work_ / "f.bin", c.input_size / 2);
            } else {
                fs::remove(work_ / "f.bin");
            }
            lock.reset();
            program.join();
            // The wait was told once, naming the container.
            const std::string waiting = "waiting for another program that is writing '" +
                                        (work_ / "f.png").string() + "'\n";
            const std::size_t told = r.err.find(waiting);
            EXPECT_NE(told, std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(waiting, told + 1), std::string::npos) << r.err;
        }
        fs::permissions(work_, fs::perms(0755));

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        auto expected = before;
        auto after = snapshot();
        if (c.restored_file_stays) {
            // A new file: only its content matters here.
            EXPECT_EQ(after["f.bin_decrypted"].content, content);
            after.erase("f.bin_decrypted");
        }
        if (c.meanwhile == Meanwhile::input_shrinks) {
            expected["f.bin"].content.resize(c.input_size / 2);
        }
        if (c.meanwhile == Meanwhile::input_vanishes) expected.erase("f.bin");
        EXPECT_EQ(after, expected);
        if (c.container_first) {
            EXPECT_EQ(history("f.png").size(), 1u);
        }
    }
}

// The container is complete but the original cannot be deleted (a folder whose sticky
// bit keeps another user's file, as a read-only input or a file open elsewhere does on
// Windows): the seal stands with a warning that names the reason, and the file stays.
TEST_F(NoLoss, UndeletableOriginalStaysAndTheSealSucceedsWithAWarning) {
    if (geteuid() != 0 || !quorb::testing::reachable_by_others(work_)) {
        GTEST_SKIP() << "needs root, to seal as the user \"nobody\" a file owned by root";
    }
    const std::string content = random_bytes(5000, 7);
    write_file(work_ / "f.bin", content, fs::perms(0644));
    fs::permissions(work_, fs::perms(01777));
    fs::permissions(runtime_, fs::perms(01777));
    RunOptions options;
    options.unprivileged = true;
    const RunResult r = run({"encrypt", "f.bin", "--user", "u"}, options);
    fs::permissions(work_, fs::perms(0755));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Encryption completed: " + (work_ / "f.png").string() +
                         "\nWarning: the original '" + (work_ / "f.bin").string() +
                         "' was not deleted and stays: Cannot delete '" +
                         (work_ / "f.bin").string() + "': Operation not permitted\n");
    EXPECT_EQ(snapshot()["f.bin"].content, content);
    fs::remove(work_ / "f.bin");
    ASSERT_EQ(run({"decrypt", "f.png", "--user", "u"}).status, 0);
    EXPECT_EQ(snapshot()["f.bin_decrypted"].content, content);
}

}  // namespace

namespace {

// Two programs that reach one container in different ways unseal it together, ten
// rounds: each record of a program that says it is done must be in the history, and a
// program that fails must say so and write nothing.
struct TwoWays {
    std::string name;
    std::string first, second;  // a command prefix and the container's path, each
    std::string second_path = "f.png";
    bool needs_root = false;
    std::string setup;        // shell lines run before the rounds; their failure skips the case
    bool own_mounts = false;  // in a mount namespace of its own, so that its mounts end with it
};

TEST_F(NoLoss, ProgramsReachingOneContainerInDifferentWaysKeepEveryRecord) {
    settings("[general]\noverwrite_confirm = false\ndelete_original = false\n");
    const bool root = geteuid() == 0;
    const fs::path program =
        root ? quorb::testing::program_reachable_by_others(QUORB_ENCRYPTOR_PATH, root_ / "program")
             : fs::path(QUORB_ENCRYPTOR_PATH);
    const std::string user_a =
        "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/ "
        "XDG_RUNTIME_DIR=" +
        (root_ / "run_a").string();
    const std::string user_b =
        "setpriv --reuid=65533 --regid=65533 --clear-groups env HOME=/ "
        "XDG_RUNTIME_DIR=" +
        (root_ / "run_b").string();
    const std::vector<TwoWays> cases = {
        {"a desktop session and a job without XDG_RUNTIME_DIR", "env",
         "env -u XDG_RUNTIME_DIR XDG_CACHE_HOME=" + (root_ / "cache_b").string()},
        {"two users in a shared folder", user_a, user_b, "f.png", true,
         "chmod 0777 . && chmod 0666 f.png && mkdir -m 0700 ../run_a ../run_b && "
         "chown 65534 ../run_a && chown 65533 ../run_b"},
        {"two paths through a bind mount", "env", "env", "../other/f.png", true,
         "mkdir ../other && mount --bind . ../other", true},
    };
    for (const TwoWays& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && (!root || !quorb::testing::reachable_by_others(work_))) {
            std::cout << "skipped (needs root and a folder other users can reach): " << c.name
                      << "\n";
            continue;
        }
        reset_work_folder();
        fs::remove_all(root_ / "run_a");
        fs::remove_all(root_ / "run_b");
        fs::remove_all(root_ / "other");
        write_file(work_ / "f.txt", "small file", fs::perms(0644));
        ASSERT_EQ(run({"encrypt", "f.txt", "--user", "start"}).status, 0);
        RunOptions options;
        options.args = {"-c",
                        "P=\"$0\"\n" + (c.setup.empty() ? "true" : c.setup) +
                            R"( || { echo cannot set up; exit 3; }
i=1
while [ $i -le 10 ]; do
    (echo pw | $A "$P" cli decrypt f.png --user A --memo "A $i" >/dev/null 2>err_a &&
        echo "A $i") &
    (echo pw | $B "$P" cli decrypt "$BP" --user B --memo "B $i" >/dev/null 2>err_b &&
        echo "B $i") &
    wait
    for f in err_a err_b; do
        grep -v "^waiting for another program" $f >&2
        rm -f $f
    done
    i=$((i + 1))
done
)",
                        program.string()};
        options.deadline_seconds = 300;
        options.appdata = root_ / "appdata";
        options.working_folder = work_;
        options.environment = {{"XDG_RUNTIME_DIR", runtime_.string()},
                               {"A", c.first},
                               {"B", c.second},
                               {"BP", c.second_path}};
        const RunResult r =
            quorb::testing::run_program(c.needs_root ? "/usr/bin/unshare" : "/bin/sh", [&] {
                if (c.needs_root) {
                    options.args.insert(options.args.begin(), {"-m", "/bin/sh"});
                }
                return options;
            }());
        if (r.status == 3 || (c.own_mounts && r.status != 0 && r.out.empty())) {
            std::cout << "skipped (cannot set up: " << r.err << "): " << c.name << "\n";
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> done;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) done.insert(line);
        // Every program told its failure; with one lock for all, none fails.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(done.size(), 20u);
        const quorb::Json h = history("f.png");
        std::set<std::string> recorded;
        for (std::size_t i = 1; i < h.size(); ++i) {
            recorded.insert(h[i]["memo"].get<std::string>());
            EXPECT_EQ(h[i]["previous_hash"], h[i - 1]["hash"]);
        }
        EXPECT_EQ(recorded, done);
        EXPECT_EQ(h.size(), recorded.size() + 1);
        EXPECT_EQ(chain_check("f.png"), CHAIN_VALID);
        // No lock file or temporary stays.
        EXPECT_EQ(snapshot().size(), 3u);
    }
}

}  // namespace
