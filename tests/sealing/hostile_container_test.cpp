// Every operation on a crafted container ends in a clear error: no crash, no runaway
// memory or time, and nothing written or changed.
#include <gtest/gtest.h>

#include <sstream>

#include "codec_support/whole_container.hpp"
#include "codec_support/whole_payload.hpp"
#include "container/container_format.hpp"
#include "fixtures/hostile_containers.hpp"
#include "fixtures/hostile_fixtures.hpp"
#include "sealing/history/payload.hpp"
#include "sealing/operations/operations.hpp"
#include "support/error.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each operation fresh output streams and turns the error it throws into text,
// so that a test can match the message.
class HostileContainer : public ::testing::Test {
  protected:
    // Clears both streams before handing them out, so what they hold afterwards comes from the
    // latest operation alone. Call it once per operation, as the lambdas below do.
    quorb::OperationContext ctx() {
        out_.str("");
        err_.str("");
        return {settings_, "u", {out_, err_}, dialogs_};
    }

    // The message of the error `operation` throws; a failure when it throws none.
    template <class Operation>
    std::string error_of(Operation operation) {
        // Only quorb::Error is caught. An exception of another type, such as std::bad_alloc,
        // passes through and fails the test, because it is not a clear refusal.
        try {
            operation();
        } catch (const quorb::Error& e) {
            return e.what();
        }
        // The failure is recorded without stopping the test. The empty string returned next
        // contains no refusal text, so the caller's own check fails too.
        ADD_FAILURE() << "no error";
        return {};
    }

    quorb::test::TempDir dir_;
    quorb::Settings settings_;
    // The second callback returns true whatever it is asked, so a refusal seen here cannot come
    // from a declined question.
    quorb::DialogService dialogs_{[](const std::string&, const std::string&) {},
                                  [](const std::string&, const std::string&) { return true; }};
    std::ostringstream out_, err_;
};

TEST_F(HostileContainer, EveryOperationRefusesItAndChangesNothing) {
    for (const quorb::test::HostileContainer& hostile : quorb::test::hostile_containers()) {
        SCOPED_TRACE(hostile.name);
        const fs::path png = dir_ / "c.png";
        hostile.write(png);
        const quorb::Bytes before = quorb::test::file_bytes(png);
        const std::string path = png.string();

        EXPECT_NE(error_of([&] { quorb::cli_verify_chain(path, ctx()); }).find(hostile.refusal),
                  std::string::npos);

        EXPECT_EQ(quorb::tallyglass(path, ctx()), 1);
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(err_.str().rfind("tallyglass error: ", 0), 0u) << err_.str();
        EXPECT_NE(err_.str().find(hostile.refusal), std::string::npos) << err_.str();

        // The history is no part of what the password authenticates: where only the history
        // is crafted, the unseal refuses the payload, whose tag the password cannot verify.
        const std::string unseal_error =
            error_of([&] { quorb::cli_decrypt(path, "pw", "", ctx()); });
        EXPECT_TRUE(unseal_error.find(hostile.refusal) != std::string::npos ||
                    unseal_error.starts_with("復号に失敗しました。"))
            << unseal_error;

        // Sealing a file whose container would be this one keeps both as they are.
        const fs::path input = dir_ / "c.txt";
        quorb::write_file_atomic(input, quorb::as_bytes("secret"));
        const std::string refusal =
            error_of([&] { quorb::cli_encrypt(input.string(), "pw", "", ctx()); });
        EXPECT_NE(refusal.find("is not a readable container"), std::string::npos) << refusal;
        EXPECT_TRUE(fs::exists(input));

        EXPECT_EQ(quorb::test::file_bytes(png), before);
        fs::remove(input);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(HostileContainer, StoredExtensionIsUsedOnlyAsAPlainNamePart) {
    const fs::path png = dir_ / "c.png";
    // The payload has the normal layout, a crypto section, the marker and an empty history, so the
    // stored extension is what the refusal is about.
    const quorb::Bytes payload =
        quorb::assemble_payload(quorb::as_bytes(std::string(60, 'c')), "[]");
    // Each pair holds the stored extension and the form the message must show. Control characters
    // and U+202E, the right-to-left override, come out escaped. The last five are plain text and
    // shown unchanged, yet are refused as well.
    const std::pair<std::string, std::string> cases[] = {
        {"pdf\x1b[31m\x07", "pdf\\x1b[31m\\x07"},
        {"a\nb", "a\\nb"},
        {"\xe2\x80\xaetxt", "\\u202etxt"},
        {"pdf.", "pdf."},
        {"pdf ", "pdf "},
        {"a:b", "a:b"},
        {"x|y", "x|y"},
        {"../x", "../x"},
    };
    for (const auto& [extension, shown] : cases) {
        SCOPED_TRACE(shown);
        quorb::save_binary_as_png(payload, png, extension);
        EXPECT_EQ(error_of([&] { quorb::cli_decrypt(png.string(), "pw", "", ctx()); }),
                  "The container names the sealed file's extension '" + shown +
                      "', which cannot be part of a file name");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
    }

    // The seal names a stored extension in its refusal, escaped as well.
    quorb::save_binary_as_png(payload, png,
                              "p\x1b"
                              "df");
    const fs::path input = dir_ / "c.txt";
    quorb::write_file_atomic(input, quorb::as_bytes("secret"));
    // The container at the output path names another extension than the input's 'txt', so the seal
    // refuses to take it over.
    EXPECT_NE(error_of([&] { quorb::cli_encrypt(input.string(), "pw", "", ctx()); })
                  .find("with the extension 'p\\x1b"
                        "df', not the extension 'txt'"),
              std::string::npos);
}

}  // namespace
