/*
 * Checks the command-line parser against a table of argument lists, comparing the kind of outcome
 * and then the parsed values, the complete error text or the help text. Parsed outcomes also pass
 * through cli_arguments_from, so the conversion into CliArguments is tested together with the
 * parser. The error rows and the help test share one usage text, so a change in its layout shows
 * up in both. Separate tests pin how the usage wraps for short and long program names and how a
 * program name is taken from a path.
 */
#include "app/argument_parser.hpp"

#include <gtest/gtest.h>

#include "app/cli_main.hpp"

#include "app/cli_arguments.hpp"

namespace {

using quorb::ParseOutcome;
using Kind = ParseOutcome::Kind;

// Continuation lines are indented by 23 columns, the length of 'usage: QUORB_Encryptor ' (7 + 15 +
// 1). The first line is 74 columns long; with ' [--rsa]' it would reach 82, so that flag starts
// the next line.
const std::string USAGE =
    "usage: QUORB_Encryptor [-h] [--memo MEMO] [--password PASSWORD] [--delete]\n"
    "                       [--rsa] [--pubkey PUBKEY] --user USER\n"
    "                       {encrypt,decrypt,verify-chain,sign,verify-sign,tallyglass}\n"
    "                       file\n";

// The parsed values in one line, in the order of the options.
std::string flatten(const quorb::CliArguments& a) {
    // mode, file, memo and user are written even when empty, so a memo that was left out and a
    // memo given as an empty text both read 'memo=;'.
    std::string s = "mode=" + a.mode + ";file=" + a.file + ";memo=" + a.memo;
    // password and pubkey are optionals: an absent one leaves no trace, while one given as an
    // empty text still prints its name. The last row of CASES depends on this, as its empty
    // --pubkey gives 'pubkey=;'.
    if (a.password) s += ";password=" + *a.password;
    // A set flag prints its name with nothing after the equals sign. A flag that is off prints
    // nothing, so an expected text without ';delete=' also proves that the flag stayed off.
    if (a.delete_flag) s += ";delete=";
    if (a.rsa) s += ";rsa=";
    if (a.pubkey) s += ";pubkey=" + *a.pubkey;
    return s + ";user=" + a.user;
}

// One argument list and the outcome it must give. Help rows leave the expected text empty, because
// their text is compared with format_help instead.
struct Case {
    // Without the program name, which the parser receives when it is made.
    std::vector<std::string> args;
    Kind kind;
    std::string expected;  // Parsed: the flattened values; Error: the error line
};

// Expected results as Python's argparse gives them for the same definitions.
const Case CASES[] = {
    {{"-hh"}, Kind::Help, ""},
    {{"encrypt", "-hhx"},
     Kind::Error,
     "QUORB_Encryptor: error: argument -h/--help: ignored explicit argument 'x'"},
    {{"encrypt", "f", "--user", "u", "--", "x"},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: -- x"},
    {{"encrypt", "--user", "u", "--", "f"}, Kind::Parsed, "mode=encrypt;file=f;memo=;user=u"},
    {{"encrypt", "f", "--user", "u", "-h="},
     Kind::Error,
     "QUORB_Encryptor: error: argument -h/--help: ignored explicit argument ''"},
    {{},
     Kind::Error,
     "QUORB_Encryptor: error: the following arguments are required: mode, file, --user"},
    {{"encrypt", "f", "--user", "u"}, Kind::Parsed, "mode=encrypt;file=f;memo=;user=u"},
    {{"--user", "u", "encrypt", "f"}, Kind::Parsed, "mode=encrypt;file=f;memo=;user=u"},
    {{"encrypt", "--user=alice", "f", "--memo", "m1", "--memo=m2"},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=m2;user=alice"},
    {{"decrypt", "a.png", "--mem", "x", "--us", "bob", "--del", "--rs", "--pub", "k"},
     Kind::Parsed,
     "mode=decrypt;file=a.png;memo=x;delete=;rsa=;pubkey=k;user=bob"},
    {{"encrypt", "f", "--user="}, Kind::Parsed, "mode=encrypt;file=f;memo=;user="},
    {{"encrypt", "f", "--user", "u", "--memo", "-1"},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=-1;user=u"},
    {{"encrypt", "f", "--user", "u", "--memo", "-.5"},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=-.5;user=u"},
    {{"encrypt", "f", "--user", "u", "--memo", "-1."},
     Kind::Error,
     "QUORB_Encryptor: error: argument --memo: expected one argument"},
    // Arguments of any length are matched without deep recursion.
    {{"encrypt", "f", "--user", "u", "--memo", "-" + std::string(130000, '7')},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=-" + std::string(130000, '7') + ";user=u"},
    {{"encrypt", "f", "--user", "u", "--memo", "-" + std::string(130000, '7') + "."},
     Kind::Error,
     "QUORB_Encryptor: error: argument --memo: expected one argument"},
    {{"encrypt", "f", "--user", "u", "--memo",
      "-" + std::string(65000, '1') + "." + std::string(65000, '2')},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=-" + std::string(65000, '1') + "." + std::string(65000, '2') +
         ";user=u"},
    {{"encrypt", "f", "--user", "u", "-" + std::string(130000, 'x')},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: -" + std::string(130000, 'x')},
    {{"encrypt", "f", "--user", "u", "--memo", "-a b"},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=-a b;user=u"},
    {{"encrypt", "--", "-f", "--user", "u"},
     Kind::Error,
     "QUORB_Encryptor: error: the following arguments are required: --user"},
    {{"encrypt", "f", "--user", "u", "--memo", "--", "x"},
     Kind::Error,
     "QUORB_Encryptor: error: argument --memo: expected one argument"},
    {{"encrypt", "f", "--user"},
     Kind::Error,
     "QUORB_Encryptor: error: argument --user: expected one argument"},
    {{"encrypt", "f", "--memo"},
     Kind::Error,
     "QUORB_Encryptor: error: argument --memo: expected one argument"},
    {{"encrypt", "f", "--memo", "--user", "u"},
     Kind::Error,
     "QUORB_Encryptor: error: argument --memo: expected one argument"},
    {{"encrypt", "f", "--user", "u", "--p", "x"},
     Kind::Error,
     "QUORB_Encryptor: error: ambiguous option: --p could match --password, --pubkey"},
    {{"encrypt", "f", "--user", "u", "--p=x"},
     Kind::Error,
     "QUORB_Encryptor: error: ambiguous option: --p=x could match --password, --pubkey"},
    {{"Encrypt", "f", "--user", "u"},
     Kind::Error,
     "QUORB_Encryptor: error: argument mode: invalid choice: 'Encrypt' (choose from 'encrypt', "
     "'decrypt', 'verify-chain', 'sign', 'verify-sign', 'tallyglass')"},
    {{"bogus", "-h"},
     Kind::Error,
     "QUORB_Encryptor: error: argument mode: invalid choice: 'bogus' (choose from 'encrypt', "
     "'decrypt', 'verify-chain', 'sign', 'verify-sign', 'tallyglass')"},
    {{"encrypt", "f", "--user", "u", "-h"}, Kind::Help, ""},
    {{"encrypt", "--he"}, Kind::Help, ""},
    {{"-h", "--p"},
     Kind::Error,
     "QUORB_Encryptor: error: ambiguous option: --p could match --password, --pubkey"},
    {{"encrypt", "f", "g", "--user", "u"},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: g"},
    {{"encrypt", "f", "--user", "u", "--bad", "-x"},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: --bad -x"},
    {{"encrypt", "f", "--user", "u", "--rsa=1"},
     Kind::Error,
     "QUORB_Encryptor: error: argument --rsa: ignored explicit argument '1'"},
    {{"encrypt", "f", "--user", "u", "-hx"},
     Kind::Error,
     "QUORB_Encryptor: error: argument -h/--help: ignored explicit argument 'x'"},
    {{"verify-chain", "f"},
     Kind::Error,
     "QUORB_Encryptor: error: the following arguments are required: --user"},
    {{"encrypt"},
     Kind::Error,
     "QUORB_Encryptor: error: the following arguments are required: file, --user"},
    {{"encrypt", "f", "--user", "u", "--bad=1"},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: --bad=1"},
    {{"encrypt", "f", "--user", "u", "-"},
     Kind::Error,
     "QUORB_Encryptor: error: unrecognized arguments: -"},
    {{"tallyglass", "it's"},
     Kind::Error,
     "QUORB_Encryptor: error: the following arguments are required: --user"},
    {{"x'y\"z", "f", "--user", "u"},
     Kind::Error,
     "QUORB_Encryptor: error: argument mode: invalid choice: 'x\\'y\"z' (choose from 'encrypt', "
     "'decrypt', 'verify-chain', 'sign', 'verify-sign', 'tallyglass')"},
    {{"encrypt", "f", "--user", "u", "--password", "p", "--password", "q", "--pubkey", ""},
     Kind::Parsed,
     "mode=encrypt;file=f;memo=;password=q;pubkey=;user=u"},
};

// One const parser serves every row, so parse must carry nothing over from one row to the next.
TEST(ArgumentParser, BehavesLikeArgparseOnEveryCase) {
    const quorb::ArgumentParser parser = quorb::make_cli_parser("QUORB_Encryptor");
    for (const Case& c : CASES) {
        std::string joined;
        // Cut to 40 characters because some rows carry arguments of about 130000, which would
        // flood the message of a failing row.
        for (const auto& a : c.args) joined += "[" + a.substr(0, 40) + "] ";
        SCOPED_TRACE(joined);
        const ParseOutcome outcome = parser.parse(c.args);
        // A wrong kind ends the whole test, since the branches below read the outcome according to
        // the expected kind. The text is printed to show what the parser reported instead.
        ASSERT_EQ(outcome.kind, c.kind) << outcome.text;
        if (c.kind == Kind::Parsed) {
            // Comparing one flattened string checks every field at once, including those the row
            // did not set.
            EXPECT_EQ(flatten(quorb::cli_arguments_from(outcome.arguments)), c.expected);
        } else if (c.kind == Kind::Error) {
            // The table holds only the last line. For '--p=x' the full text is the usage, then the
            // line about the ambiguous option, then a newline.
            EXPECT_EQ(outcome.text, USAGE + c.expected + "\n");
        } else {
            // This only shows that a help request returns the parser's own help; the literal
            // wording is pinned by the HelpText test.
            EXPECT_EQ(outcome.text, parser.format_help());
        }
    }
}

// Descriptions start at column 24 and wrap below themselves. The --password line stops at 71
// columns because ' omitted)' would bring it to 80, while the --delete line fits whole at 76.
TEST(ArgumentParser, HelpText) {
    const std::string expected = USAGE +
                                 "\n"
                                 "Halvaren CLI\n"
                                 "\n"
                                 "positional arguments:\n"
                                 "  {encrypt,decrypt,verify-chain,sign,verify-sign,tallyglass}\n"
                                 "  file                  Target file path\n"
                                 "\n"
                                 "options:\n"
                                 "  -h, --help            show this help message and exit\n"
                                 "  --memo MEMO           Operation memo\n"
                                 "  --password PASSWORD   Password for encryption/decryption "
                                 "(prompted if\n"
                                 "                        omitted)\n"
                                 "  --delete              Delete the plaintext file after "
                                 "encrypting the file.\n"
                                 "  --rsa                 Encrypt / Decrypt RSA Mode\n"
                                 "  --pubkey PUBKEY       Path to public key file (only required "
                                 "in RSA encrypt\n"
                                 "                        mode)\n"
                                 "  --user USER           Encrypt & Decrypt Run Username\n";
    EXPECT_EQ(quorb::make_cli_parser("QUORB_Encryptor").format_help(), expected);
}

TEST(ArgumentParser, UsageWrapsAroundTheProgramName) {
    // Four more characters in the name move the indent from 23 to 27 and the first line to exactly
    // 78 columns, which still fits. The list of modes is 58 columns wide, so it exceeds the line
    // even alone and pushes 'file' onto a line of its own.
    EXPECT_EQ(quorb::make_cli_parser("QUORB_Encryptor.exe").format_usage(),
              "usage: QUORB_Encryptor.exe [-h] [--memo MEMO] [--password PASSWORD] [--delete]\n"
              "                           [--rsa] [--pubkey PUBKEY] --user USER\n"
              "                           "
              "{encrypt,decrypt,verify-chain,sign,verify-sign,tallyglass}\n"
              "                           file\n");
    // A name of 53 characters leaves too little room beside it, so it stands alone and the rest is
    // indented by 7, the length of 'usage: '. From there the modes and ' file' need only 7 + 58 +
    // 5 = 70 columns and share a line.
    EXPECT_EQ(quorb::make_cli_parser("a_program_name_that_is_rather_long_for_a_usage_line_x")
                  .format_usage(),
              "usage: a_program_name_that_is_rather_long_for_a_usage_line_x\n"
              "       [-h] [--memo MEMO] [--password PASSWORD] [--delete] [--rsa]\n"
              "       [--pubkey PUBKEY] --user USER\n"
              "       {encrypt,decrypt,verify-chain,sign,verify-sign,tallyglass} file\n");
}

TEST(ArgumentParser, ShortUsageStaysOnOneLine) {
    quorb::ArgumentParser parser("tool", "");
    // An empty list of choices makes the usage show the plain name instead of a braced list.
    parser.add_positional("file", {}, "");
    parser.add_flag("--fast", "");
    // [-h] appears without having been added here, and the flag is listed before the positional
    // although it was added after it.
    EXPECT_EQ(parser.format_usage(), "usage: tool [-h] [--fast] file\n");
    // An error text is the usage followed by the program name, 'error:' and the message, ending in
    // a newline.
    EXPECT_EQ(parser.format_error("bad"), "usage: tool [-h] [--fast] file\ntool: error: bad\n");
}

}  // namespace

// The name loses its folders and a trailing .exe or .com, so the usage reads the same on each
// platform.
TEST(ProgramName, IsTheFileNameWithoutWindowsProgramExtension) {
    EXPECT_EQ(quorb::program_name("/usr/bin/QUORB_Encryptor"), "QUORB_Encryptor");
    EXPECT_EQ(quorb::program_name("QUORB_Encryptor.com"), "QUORB_Encryptor");
    // The extension is matched without regard to case.
    EXPECT_EQ(quorb::program_name("QUORB_Encryptor.EXE"), "QUORB_Encryptor");
    // Other extensions are part of the name and stay.
    EXPECT_EQ(quorb::program_name("tools/quorb.sh"), "quorb.sh");
}
