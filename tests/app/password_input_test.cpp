#include "app/password_input.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/error.hpp"
#include "support/platform/environment.hpp"
#include "support/platform/terminal.hpp"
#include "support/utf8.hpp"

namespace {

struct Scripted {
    bool terminal = false;
    std::string piped;
    std::string typed = "typed";
    std::optional<std::string> typed_again;  // the second prompt's answer, else `typed`
    int prompts = 0;
    int stdin_reads = 0;
    std::string prompt_seen;

    quorb::PasswordSources sources() {
        quorb::PasswordSources s;
        s.stdin_is_terminal = [this] { return terminal; };
        s.read_stdin = [this] {
            ++stdin_reads;
            return piped;
        };
        s.prompt_hidden = [this](std::string_view prompt) {
            ++prompts;
            prompt_seen += prompt;
            return prompts > 1 && typed_again ? *typed_again : typed;
        };
        return s;
    }
};

TEST(Password, PipedInputLosesOnlyTrailingLineEnds) {
    // Any mix of \r and \n at the end goes, but blanks and tabs stay, as they may belong to the
    // password. In "a\nb\n" only the last line feed is removed; the inner one is kept.
    const std::pair<std::string, std::string> rows[] = {
        {"secret\r\n\r\n", "secret"}, {"secret \n", "secret "}, {"a\nb\n", "a\nb"},
        {"pw\n\r\r", "pw"},           {" \t", " \t"},
    };
    for (const auto& [piped, expected] : rows) {
        Scripted script;
        script.piped = piped;
        std::ostringstream err;
        EXPECT_EQ(quorb::choose_password(std::nullopt, script.sources(), err), expected);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(script.prompts, 0);
    }
}

TEST(Password, GivenOptionIsThePasswordAndStdinIsNotRead) {
    // Also the empty text: a given password is never swapped for what stdin holds.
    for (const std::string option : {"opt", ""}) {
        for (const bool terminal : {true, false}) {
            Scripted script;
            script.terminal = terminal;
            script.piped = "a list read by a loop\n";
            std::ostringstream err;
            // An empty option is still a given option: it arrives as an optional holding "", which
            // differs from std::nullopt.
            EXPECT_EQ(quorb::choose_password(option, script.sources(), err), option);
            EXPECT_EQ(err.str(), "Warning: --password is deprecated. Use stdin instead.\n");
            EXPECT_EQ(script.stdin_reads, 0);
            EXPECT_EQ(script.prompts, 0);
        }
    }
}

TEST(Password, TerminalPromptWhenNothingElse) {
    for (const bool terminal : {true, false}) {
        Scripted script;
        script.terminal = terminal;
        script.piped = "ignored when stdin is a terminal";
        // An empty pipe holds no password, so this case must end at the prompt just as a terminal
        // does.
        if (!terminal) script.piped.clear();
        script.typed = "";
        std::ostringstream err;
        EXPECT_EQ(quorb::choose_password(std::nullopt, script.sources(), err), "");
        // The typed text is empty, yet one prompt is enough: an empty answer is accepted and not
        // asked for again.
        EXPECT_EQ(script.prompts, 1);
        EXPECT_EQ(script.prompt_seen, "\xF0\x9F\x94\x91 Enter password: ");
        EXPECT_EQ(err.str(), "");
    }
}

// A seal asks twice at the terminal; piped input and --password stay one read.
TEST(Password, ConfirmedEntryAsksTwiceOnlyAtTheTerminal) {
    Scripted same;
    same.terminal = true;
    std::ostringstream err;
    EXPECT_EQ(
        quorb::choose_password(std::nullopt, same.sources(), err, quorb::PasswordEntry::confirmed),
        "typed");
    EXPECT_EQ(same.prompts, 2);
    EXPECT_EQ(same.prompt_seen,
              "\xF0\x9F\x94\x91 Enter password: \xF0\x9F\x94\x91 Confirm password: ");

    Scripted differs;
    differs.terminal = true;
    differs.typed_again = "typeb";
    try {
        quorb::choose_password(std::nullopt, differs.sources(), err,
                               quorb::PasswordEntry::confirmed);
        ADD_FAILURE() << "a mistyped confirmation was taken";
    } catch (const quorb::Error& e) {
        EXPECT_STREQ(e.what(), quorb::PASSWORD_MISMATCH);
    }

    Scripted piped;
    piped.piped = "from a script\n";
    EXPECT_EQ(
        quorb::choose_password(std::nullopt, piped.sources(), err, quorb::PasswordEntry::confirmed),
        "from a script");
    EXPECT_EQ(quorb::choose_password(std::string("opt"), piped.sources(), err,
                                     quorb::PasswordEntry::confirmed),
              "opt");
    EXPECT_EQ(piped.prompts, 0);
    EXPECT_EQ(piped.stdin_reads, 1);
}

}  // namespace

// A password piped in is the same text on every system: UTF-8 as it is (on Windows
// also behind a byte-order mark), and other bytes decoded rather than kept raw.
TEST(Password, PipedBytesBecomeTheSameTextEverywhere) {
    const std::string typed = "p\xC3\xA4ssw\xC3\xB6rd";
    EXPECT_EQ(quorb::text_from_piped_bytes(typed), typed);
    EXPECT_EQ(quorb::text_from_piped_bytes("ascii"), "ascii");
    if (quorb::is_windows()) {
        EXPECT_EQ(quorb::text_from_piped_bytes("\xEF\xBB\xBF" + typed), typed);
        // Bytes of a code page (here "pässwörd" in Windows-1252) become UTF-8 text.
        const std::string decoded = quorb::text_from_piped_bytes("p\xE4ssw\xF6rd");
        EXPECT_TRUE(quorb::is_valid_utf8(decoded)) << decoded;
        // Each of the two accented letters grows from one byte to two, so 8 bytes become 10, the
        // length of the UTF-8 form.
        EXPECT_EQ(decoded.size(), typed.size()) << decoded;
    }
}
