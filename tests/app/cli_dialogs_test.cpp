/*
 * Tests the terminal dialogs with a scripted answer in place of a terminal and a string stream in
 * place of the error output. A question reaches the stream only when there is no terminal;
 * otherwise it is seen in the prompt alone.
 */
#include "app/cli_dialogs.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The lambda copies the answer but only points to prompt_seen, which must outlive the service.
quorb::DialogService with_answer(std::ostringstream& err, quorb::TerminalAnswer answer,
                                 std::string* prompt_seen = nullptr) {
    return quorb::terminal_dialog_service(err, [=](std::string_view prompt) {
        if (prompt_seen) *prompt_seen = prompt;
        return answer;
    });
}

TEST(CliDialogs, TerminalAnswers) {
    // Case and outer spaces are ignored, but a word merely starting with y, an empty line or no
    // line at all counts as no.
    const std::pair<std::optional<std::string>, bool> rows[] = {
        {"y", true}, {"YES", true},  {" yes ", true},       {"n", false},
        {"", false}, {"yep", false}, {std::nullopt, false},
    };
    for (const auto& [line, expected] : rows) {
        std::ostringstream err;
        std::string prompt;
        EXPECT_EQ(with_answer(err, {true, line}, &prompt).ask("T", "q?"), expected);
        EXPECT_EQ(prompt, "T: q? [y/N] ");
        EXPECT_EQ(err.str(), "");
    }
}

TEST(CliDialogs, WithoutTerminalTheAnswerIsNo) {
    std::ostringstream err;
    EXPECT_FALSE(with_answer(err, {false, std::nullopt}).ask("Title", "Replace?"));
    EXPECT_EQ(err.str(), "Title: Replace? -> no (there is no terminal to answer on)\n");
}

TEST(CliDialogs, WarningGoesToTheErrorStream) {
    std::ostringstream err;
    with_answer(err, {true, "y"}).warn("Warning", "text");
    EXPECT_EQ(err.str(), "Warning: text\n");
}

// A question or warning quoting a file name: its controls reach the terminal as escapes.
TEST(CliDialogs, QuotedNamesAreEscaped) {
    std::ostringstream err;
    std::string prompt;
    const std::string text = "Overwrite 'a\x1b]0;x\x07\xe2\x80\xae.txt'?\nSecond line";
    const std::string shown = "Overwrite 'a\\x1b]0;x\\x07\\u202e.txt'?\nSecond line";
    with_answer(err, {true, "n"}, &prompt).ask("Q", text);
    EXPECT_EQ(prompt, "Q: " + shown + " [y/N] ");
    with_answer(err, {true, "y"}).warn("W", text);
    EXPECT_EQ(err.str(), "W: " + shown + "\n");
}

}  // namespace
