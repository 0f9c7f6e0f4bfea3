// Runs every scenario file of tests/app/scenarios (the format is in its README): each is
// one test that starts the built QUORB_Encryptor as a user would, with its own folders,
// and compares status, output and files byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_runner.hpp"
#include "common/temp_folder.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/paths.hpp"

namespace fs = std::filesystem;
using quorb::testing::RunOptions;
using quorb::testing::RunResult;

namespace {

const fs::path kScenarios = QUORB_SCENARIO_DIR;

// One line of a scenario: its number, the command word and the rest of the line.
struct Line {
    int number;
    std::string word, rest;
};

// A quoted text with \n, \t, \\, \" and \xHH, or a bare word.
std::string unquote(const std::string& text, int line) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char c = text.at(++i);
        if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c == '\\' || c == '"') {
            out += c;
        } else {
            throw std::runtime_error("line " + std::to_string(line) + ": unknown escape \\" + c);
        }
    }
    return out;
}

// The words of a command line: blanks part them, double quotes keep blanks in one.
std::vector<std::string> split_words(const std::string& text, int line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        if (text[i] == '"') {
            for (++end; end < text.size() && text[end] != '"'; ++end) {
                if (text[end] == '\\') ++end;
            }
            if (end >= text.size())
                throw std::runtime_error("line " + std::to_string(line) + ": unclosed quote");
            ++end;
        } else {
            while (end < text.size() && text[end] != ' ') ++end;
        }
        words.push_back(unquote(text.substr(i, end - i), line));
        i = end;
    }
    return words;
}

// What "${ANY}" stands for: a time stamp's or a digest's characters, so that no control
// byte and no line break can hide in it.
bool any_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == ':' || c == '.' || c == '+';
}

// Whether `actual` is `pieces` in order with a run of any_character between each two.
bool matches_pieces(std::string_view actual, const std::vector<std::string>& pieces,
                    std::size_t k) {
    if (!actual.starts_with(pieces[k])) return false;
    actual.remove_prefix(pieces[k].size());
    if (k + 1 == pieces.size()) return actual.empty();
    for (std::size_t n = 0;; ++n) {
        if (matches_pieces(actual.substr(n), pieces, k + 1)) return true;
        if (n == actual.size() || !any_character(actual[n])) return false;
    }
}

// An expected output: byte for byte, but where it says "${ANY}".
bool matches(std::string_view actual, const std::string& expected) {
    const std::string any = "${ANY}";
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = expected.find(any); at != std::string::npos;
         at = expected.find(any, from)) {
        pieces.push_back(expected.substr(from, at - from));
        from = at + any.size();
    }
    pieces.push_back(expected.substr(from));
    return matches_pieces(actual, pieces, 0);
}

class Scenario {
  public:
    explicit Scenario(const fs::path& file) : text_(read(file)) {
        root_ = folder_.path();
        work_ = root_ / "work";
        appdata_ = root_ / "appdata";
        fs::create_directories(work_);
        fs::create_directories(appdata_);
    }

    void run() {
        std::istringstream in(text_);
        std::string raw;
        int number = 0;
        while (std::getline(in, raw)) {
            ++number;
            if (raw.empty() || raw[0] == '#') continue;
            const std::size_t blank = raw.find(' ');
            Line line{number, raw.substr(0, blank),
                      blank == std::string::npos ? "" : raw.substr(blank + 1)};
            // A text is either "quoted" on the line or the lines up to END after <<END.
            std::string value;
            if (line.rest.ends_with("<<END")) {
                line.rest.erase(line.rest.size() - 5);
                while (line.rest.ends_with(" ")) line.rest.pop_back();
                bool closed = false;
                while (std::getline(in, raw)) {
                    ++number;
                    if (raw == "END") {
                        closed = true;
                        break;
                    }
                    value += raw + "\n";
                }
                if (!closed) fail(line, "no END for <<END");
            }
            SCOPED_TRACE("scenario line " + std::to_string(line.number) + ": " + line.word);
            step(line, value);
            if (::testing::Test::IsSkipped()) return;
        }
    }

  private:
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file.string());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    [[noreturn]] static void fail(const Line& line, const std::string& why) {
        throw std::runtime_error("line " + std::to_string(line.number) + " (" + line.word +
                                 "): " + why);
    }

    // `value` after <<END, else the one quoted text of the line; "${WORK}/",
    // "${SETTINGS_FILE}" and "${SETTINGS_FOLDER}" stand for the work folder (with the
    // system's separator after it), the settings file and its folder as the program
    // prints them.
    std::string text_of(const Line& line, const std::string& value, std::string rest) const {
        std::string text = rest.empty() ? value : unquote(rest, line.number);
        const std::pair<std::string, std::string> names[] = {
            {"${WORK}/", (work_ / "").string()},
            {"${SETTINGS_FILE}", settings_file().string()},
            {"${SETTINGS_FOLDER}", settings_file().parent_path().string()}};
        for (const auto& [name, printed] : names) {
            for (std::size_t at = text.find(name); at != std::string::npos;
                 at = text.find(name, at + printed.size())) {
                text.replace(at, name.size(), printed);
            }
        }
        return text;
    }

    fs::path settings_file() const { return appdata_ / "QUORB_Encryptor" / "config.ini"; }

    fs::path in_work(const std::string& name) const { return work_ / quorb::path_from_utf8(name); }

    std::string contents(const fs::path& path) const {
        return std::string(quorb::as_text(quorb::read_file(path)));
    }

    std::vector<std::string> work_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_))
            names.push_back(quorb::path_to_utf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    void step(const Line& line, const std::string& value) {
        const std::string& w = line.word;
        if (w == "settings") {
            fs::create_directories(settings_file().parent_path());
            write(settings_file(), text_of(line, value, line.rest));
        } else if (w == "file") {
            const std::vector<std::string> words = split_words(line.rest, line.number);
            if (words.empty() || words.size() > 2) fail(line, "file NAME \"TEXT\" or <<END");
            fs::create_directories(in_work(words[0]).parent_path());
            write(in_work(words[0]), words.size() == 2 ? words[1] : value);
        } else if (w == "remove") {
            for (const std::string& name : split_words(line.rest, line.number)) {
                if (!fs::remove(in_work(name))) fail(line, name + " is not there");
            }
        } else if (w == "stdin") {
            stdin_ =
                line.rest == "none" ? std::nullopt : std::optional(text_of(line, value, line.rest));
        } else if (w == "posix-only") {
            QUORB_SKIP_WITHOUT_POSIX_CHILD(unquote(line.rest, line.number));
        } else if (w == "display") {
            display_ = unquote(line.rest, line.number);
        } else if (w == "terminal") {
            terminal_ = true;
        } else if (w == "type") {
            const std::vector<std::string> words = split_words(line.rest, line.number);
            if (words.size() != 2) fail(line, "type \"SHOWN\" \"TYPED\"");
            script_.emplace_back(words[0], words[1]);
        } else if (w == "run") {
            before_.clear();
            for (const auto& e : fs::recursive_directory_iterator(work_)) {
                if (!e.is_regular_file()) continue;
                std::string name = quorb::path_to_utf8(fs::relative(e.path(), work_));
                std::replace(name.begin(), name.end(), '\\', '/');
                before_[name] = contents(e.path());
            }
            RunOptions options;
            options.args = split_words(line.rest, line.number);
            options.args.insert(options.args.begin(), "cli");
            options.stdin_text = stdin_;
            options.appdata = appdata_;
            options.working_folder = work_;
            options.terminal = terminal_;
            options.terminal_script = std::move(script_);
            if (display_) {
                options.environment = {{"DISPLAY", *display_}};
                options.offscreen = false;
            }
            last_ = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
            stdin_ = "pw\n";
            terminal_ = false;
            script_.clear();
            display_.reset();
        } else if (w == "status") {
            EXPECT_EQ(ran(line).status, std::stoi(line.rest)) << ran(line).err;
        } else if (w == "stdout" || w == "stderr") {
            const std::string& actual = w == "stdout" ? ran(line).out : ran(line).err;
            const std::string expected = text_of(line, value, line.rest);
            if (expected.find("${ANY}") == std::string::npos) {
                EXPECT_EQ(actual, expected);
            } else {
                EXPECT_TRUE(matches(actual, expected)) << actual << "\nis not like\n" << expected;
            }
        } else if (w == "terminal-shows" || w == "terminal-lacks") {
            const std::string text = text_of(line, value, line.rest);
            EXPECT_EQ(ran(line).terminal.find(text) != std::string::npos, w == "terminal-shows")
                << ran(line).terminal;
        } else if (w == "stored") {
            for (const std::string& name : split_words(line.rest, line.number)) {
                EXPECT_TRUE(fs::is_regular_file(settings_file().parent_path() / name)) << name;
            }
        } else if (w == "records") {
            const std::vector<std::string> words = split_words(line.rest, line.number);
            if (words.size() != 2) fail(line, "records NAME COUNT");
            RunOptions options;
            options.args = {"cli", "tallyglass", words[0], "--user", "x"};
            options.appdata = appdata_;
            options.working_folder = work_;
            const RunResult listing = quorb::testing::run_program(QUORB_ENCRYPTOR_PATH, options);
            ASSERT_EQ(listing.status, 0) << listing.err;
            EXPECT_EQ(quorb::parse_json(listing.out).size(), std::stoul(words[1]));
        } else if (w == "files") {
            std::vector<std::string> expected = split_words(line.rest, line.number);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(work_files(), expected);
        } else if (w == "contents") {
            const std::vector<std::string> words = split_words(line.rest, line.number);
            if (words.empty() || words.size() > 2) fail(line, "contents NAME \"TEXT\" or <<END");
            ASSERT_TRUE(fs::exists(in_work(words[0]))) << words[0];
            EXPECT_EQ(contents(in_work(words[0])), words.size() == 2 ? words[1] : value);
        } else if (w == "unchanged") {
            for (const std::string& name : split_words(line.rest, line.number)) {
                ASSERT_TRUE(before_.count(name)) << name << " was not there before the run";
                ASSERT_TRUE(fs::exists(in_work(name))) << name;
                EXPECT_TRUE(contents(in_work(name)) == before_[name]) << name << " changed";
            }
        } else {
            fail(line, "unknown command");
        }
    }

    const RunResult& ran(const Line& line) const {
        if (!last_) fail(line, "no run before it");
        return *last_;
    }

    static void write(const fs::path& path, const std::string& text) {
        quorb::write_file_atomic(path, quorb::as_bytes(text));
    }

    const std::string text_;
    const quorb::test::TempDir folder_{"quorb_scenario_"};
    fs::path root_, work_, appdata_;
    std::optional<std::string> stdin_ = "pw\n";
    std::optional<RunResult> last_;
    bool terminal_ = false;
    std::optional<std::string> display_;
    std::vector<std::pair<std::string, std::string>> script_;
    std::map<std::string, std::string> before_;
};

// The scenario files the build found, each named without its ".txt".
std::vector<std::string> scenario_names() {
    std::vector<std::string> names;
    std::istringstream listed(QUORB_SCENARIO_NAMES);
    for (std::string name; listed >> name;) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

class CliScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(CliScenario, Runs) {
    Scenario scenario(kScenarios / (GetParam() + ".txt"));
    scenario.run();
}

INSTANTIATE_TEST_SUITE_P(Files, CliScenario, ::testing::ValuesIn(scenario_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
