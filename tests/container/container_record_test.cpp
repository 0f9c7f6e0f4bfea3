/*
 * Checks how a ContainerRecord built from parsed JSON answers when fields are missing, of the
 * wrong type or out of range. Each test builds records inline and shares no state with the others.
 * Some accessors turn a bad field into an empty or null result and others throw, so the tests pin
 * exact values and error texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "container/container_record.hpp"
#include "support/error.hpp"

namespace quorb {
namespace {

// Turns a call's outcome into a string, so one EXPECT_EQ covers both the throw and its message.
// Only Error is caught; another exception type escapes and fails the test.
std::string thrown(const auto& call) {
    try {
        (void)call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(ContainerRecord, EachReaderTakesTheExtensionByItsOwnRule) {
    struct Case {
        const char* record;
        std::optional<std::string> extension;  // the display's and the seal's reading
        std::string for_file_name;             // the unseal's, or the error it throws
    };
    // A missing key and an empty string give the same file name part, "", and differ only in
    // extension(): nullopt against "". "../x" comes back unchanged from extension() but is refused
    // for a file name.
    const Case cases[] = {
        {R"({})", std::nullopt, ""},
        {R"({"text_metadata":"txt"})", "txt", "txt"},
        {R"({"text_metadata":""})", "", ""},
        {R"({"text_metadata":5})", std::nullopt, "The container's text_metadata is not text"},
        {R"({"text_metadata":null})", std::nullopt, "The container's text_metadata is not text"},
        {R"({"text_metadata":"../x"})", "../x",
         "The container names the sealed file's extension '../x', which cannot be part of a "
         "file name"},
        {R"([1,2])", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const ContainerRecord record(parse_json(c.record));
        EXPECT_EQ(record.extension(), c.extension);
        // Holds either the returned text or the error's message, matching the double use of
        // for_file_name.
        std::string got;
        try {
            got = record.extension_for_file_name();
        } catch (const Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.for_file_name);
    }
}

TEST(ContainerRecord, TheEncoderNamesAVersionOfTheTable) {
    for (const FormatVersion& version : kFormatVersions) {
        const ContainerRecord record(Json{{"encoder", std::string(version.tag)}});
        // Compares addresses: version() must refer to the table's own entry, not to an equal copy.
        EXPECT_EQ(&record.version(), &version);
    }
    EXPECT_FALSE(ContainerRecord(Json{{"encoder", "Halvaren PNG"}}).version().parity);
    EXPECT_FALSE(ContainerRecord(Json{{"encoder", "Halvaren PNG v2"}}).version().parity);
    EXPECT_TRUE(ContainerRecord(Json{{"encoder", "Halvaren PNG v3"}}).version().parity);
    EXPECT_EQ(&kWrittenFormatVersion, &format_version(3));
    EXPECT_EQ(thrown([] {
                  return ContainerRecord(Json{{"encoder", "Halvaren PNG v4"}}).version();
              }),
              "未対応のencoderです: Halvaren PNG v4");
    // A missing encoder is reported as an empty name, so the message ends after the colon and
    // space.
    EXPECT_EQ(thrown([] { return ContainerRecord(Json::object()).version(); }),
              "未対応のencoderです: ");
    // A non-text encoder gives null here instead of an error.
    EXPECT_EQ(ContainerRecord(Json{{"encoder", 3}}).known_version(), nullptr);
}

TEST(ContainerRecord, ProtectedLengthMustBeANonNegativeInteger) {
    EXPECT_EQ(ContainerRecord(parse_json(R"({"protected_length":64})")).protected_length(), 64u);
    EXPECT_EQ(thrown([] { return ContainerRecord(Json::object()).protected_length(); }),
              "'protected_length'");
    for (const char* text : {R"({"protected_length":-1})", R"({"protected_length":"64"})",
                             R"({"protected_length":6.5})"}) {
        SCOPED_TRACE(text);
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(thrown([&] {
                      return ContainerRecord(parse_json(text)).protected_length();
                  }).rfind("'protected_length' is not a non-negative integer: ", 0),
                  0u);
    }
}

TEST(ContainerRecord, KeepsTheRecordAsStored) {
    // The keys are deliberately unsorted and spaced: sorting them or changing the spacing on
    // output would break the comparison.
    const std::string text =
        R"({"zeta": 1, "encoder": "Halvaren PNG v3", "compressed_sha256": 7, "extra": {"a": [null]}})";
    const ContainerRecord record(parse_json(text));
    EXPECT_EQ(to_record_line(record.stored()), text);
    // A number is read as its JSON text, while an absent digest reads as "".
    EXPECT_EQ(record.compressed_sha256(), "7");
    EXPECT_EQ(record.original_sha256(), "");
}

}  // namespace
}  // namespace quorb
