#include "app/settings_file.hpp"
#include "app/settings_update.hpp"

#include <gtest/gtest.h>

#include "support/platform/environment.hpp"
#include "support/platform/files.hpp"

#include <cstdlib>

#include "common/temp_folder.hpp"
#include "common/test_environment.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
  public:
    // Create the guard before changing the variable, since the value is saved here. It is copied
    // into a string because a later change may invalidate the pointer from getenv; the name is
    // kept as a pointer, so pass a literal.
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    // A variable that was unset before is removed again, not left behind as an empty one.
    ~EnvGuard() {
        if (old_) {
            quorb::test::set_environment(name_, *old_);
        } else {
            quorb::test::unset_environment(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// One input text with the three settings expected from it, in the order the rows list them.
struct Row {
    std::string text;
    bool output_suffix, overwrite_confirm, delete_original;
};

TEST(Settings, ReadsTheIniRules) {
    // A setting that is not given keeps its default. Keys and boolean words ignore case, ":" works
    // like "=", and values may be yes/no, on/off or 1/0. [DEFAULT] supplies values to [general]
    // and may appear twice. Unknown keys and other sections are skipped without checking their
    // values, so "maybe" under [other] does no harm.
    const Row rows[] = {
        {"[general]\noutput_suffix = false\noverwrite_confirm = true\ndelete_original = true\n\n",
         false, true, true},
        {"[general]", false, true, true},
        {"[general]\nOUTPUT_SUFFIX = Yes\n", true, true, true},
        {"[general]\r\noutput_suffix=1\r\noverwrite_confirm : off\r\ndelete_original =  No  \r\n",
         true, false, false},
        {"# note\n[other]\noutput_suffix = maybe\n[general]\n  ; comment\ndelete_original = OFF\n",
         false, true, false},
        {"[DEFAULT]\noverwrite_confirm = no\n[general]\n", false, false, true},
        {"[general]\n[DEFAULT]\n[DEFAULT]\ndelete_original = no\n", false, true, false},
        {"[general]\nunknown = whatever\noutput_suffix = on\n", true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The second argument is only the name to use in error messages; no such file is read.
        const quorb::Settings s = quorb::settings_from_text(r.text, "config.ini");
        EXPECT_EQ(s.output_suffix, r.output_suffix);
        EXPECT_EQ(s.overwrite_confirm, r.overwrite_confirm);
        EXPECT_EQ(s.delete_original, r.delete_original);
    }
}

TEST(Settings, UnusableFilesNameTheFileAndTheFault) {
    // Section names are case-sensitive, so [General] is not [general]. A "#" after a value belongs
    // to the value, and an indented line continues the one above, which gives "true\nmore". Keys
    // are compared in lower case, so "a" and "A" are duplicates, and the message quotes the line
    // as written.
    const std::pair<std::string, std::string> rows[] = {
        {"", "it has no section [general]"},
        {"[General]\noutput_suffix = true\n", "it has no section [general]"},
        {"\xEF\xBB\xBF[general]\n", "the file starts with a byte-order mark"},
        {"output_suffix = true\n[general]\n",
         "line 1: no section header before this line: 'output_suffix = true'"},
        {"[general]\noutput_suffix = maybe\n",
         "the value of output_suffix is not a boolean: 'maybe'"},
        {"[general]\noutput_suffix =\n", "the value of output_suffix is not a boolean: ''"},
        {"[general]\noutput_suffix = true # yes\n",
         "the value of output_suffix is not a boolean: 'true # yes'"},
        {"[general]\noutput_suffix = true\n  more\n",
         "the value of output_suffix is not a boolean: 'true\nmore'"},
        {"[general]\njust words\n", "line 2: not a 'key = value' line: 'just words'"},
        {"[general]\n[general]\n", "line 2: section [general] appears twice: '[general]'"},
        {"[general]\na = 1\nA = 2\n",
         "line 3: key 'a' appears twice in section [general]: 'A = 2'"},
        {"[general]\n\xFF\n", "the file is not UTF-8 text"},
    };
    for (const auto& [text, what] : rows) {
        SCOPED_TRACE(text);
        try {
            quorb::settings_from_text(text, "/x/config.ini");
            // Reached only when nothing was thrown; without it, a wrongly accepted text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const quorb::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The settings file '/x/config.ini' cannot be used: " + what);
        }
    }
}

TEST(Settings, FirstStartCreatesFolderAndDefaultFile) {
    EnvGuard guard("APPDATA");
    const quorb::test::TempDir dir;
    // Two missing levels, so the program must create the whole chain of folders and not just the
    // last one.
    const fs::path base = dir / "not" / "yet";
    quorb::test::set_environment("APPDATA", base.string());
    const quorb::Settings s = quorb::load_config();
    EXPECT_FALSE(s.output_suffix);
    EXPECT_TRUE(s.overwrite_confirm);
    EXPECT_TRUE(s.delete_original);
    const fs::path file = base / "QUORB_Encryptor" / "config.ini";
    EXPECT_EQ(quorb::_conf_path(), file.string());
    const std::string end(quorb::native_line_end());
    // The new file spells out every default and ends its lines in the system's own style, so the
    // expected text is built from native_line_end.
    EXPECT_EQ(quorb::as_text(quorb::read_file(file)), "[general]" + end + "output_suffix = false" +
                                                          end + "overwrite_confirm = true" + end +
                                                          "delete_original = true" + end + end);

    quorb::write_file_atomic(file, quorb::as_bytes("[general]\noutput_suffix = TRUE\n"));
    EXPECT_TRUE(quorb::load_config().output_suffix);  // an existing file is read, not replaced
}

TEST(Settings, EmptyAppDataMeansTheHomeFolder) {
    EnvGuard appdata("APPDATA");
    const char* home_variable = quorb::is_windows() ? "USERPROFILE" : "HOME";
    // The home variable is changed too, so it needs a guard of its own.
    EnvGuard home(home_variable);
    const quorb::test::TempDir dir;
    quorb::test::set_environment("APPDATA", "");
    quorb::test::set_environment(home_variable, dir.path().string());
    EXPECT_EQ(quorb::_conf_path(), (dir / "QUORB_Encryptor" / "config.ini").string());
    // Asking for the path is enough to create the folder; no settings have been loaded yet.
    EXPECT_TRUE(fs::is_directory(dir / "QUORB_Encryptor"));
}

TEST(Settings, UnreadableSettingsFileIsAnError) {
    EnvGuard guard("APPDATA");
    const quorb::test::TempDir base;
    quorb::test::set_environment("APPDATA", base.path().string());
    // A folder where the file should be exists but cannot be read as one. That must end in an
    // error and not in silent defaults.
    fs::create_directories(base / "QUORB_Encryptor" / "config.ini");
    EXPECT_THROW(quorb::load_config(), quorb::Error);
}

}  // namespace

// The window's check box changes one value and leaves the user's file as it was.
TEST(SettingsUpdate, ChangesOneKeyAndKeepsTheRest) {
    const struct {
        std::string before;
        bool value;
        std::string after;
    } rows[] = {
        {"[general]\r\noutput_suffix = false\r\noverwrite_confirm = true\r\ndelete_original = "
         "true\r\n\r\n",
         false,
         "[general]\r\noutput_suffix = false\r\noverwrite_confirm = true\r\ndelete_original = "
         "false\r\n\r\n"},
        {"# mine\n[other]\ndelete_original = x\n[general]\n; note\n  Delete_Original:yes\n", false,
         "# mine\n[other]\ndelete_original = x\n[general]\n; note\n  Delete_Original: false\n"},
        {"[general]\noutput_suffix = true\n", true,
         "[general]\ndelete_original = true\noutput_suffix = true\n"},
        {"[general]", false, "[general]\ndelete_original = false\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.before);
        const std::string after =
            quorb::settings_text_with(row.before, "delete_original", row.value);
        EXPECT_EQ(after, row.after);
        EXPECT_EQ(quorb::settings_from_text(after, "f").delete_original, row.value);
    }
    EXPECT_THROW(quorb::settings_text_with("[General]\n", "delete_original", true), quorb::Error);
}
