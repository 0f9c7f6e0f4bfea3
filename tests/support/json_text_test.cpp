/*
 * Pins the exact text that three JSON writers produce and the input that one parser refuses. The
 * stored style escapes down to printable ASCII, the display style keeps other scripts readable but
 * escapes controls, and the record line stays on one line. Parsing is tested for member order,
 * errors, and limits on depth and on top-level entries, with quorb::Error as the sign of refusal.
 * The cases share no state and can run in any order.
 */
#include "support/json_text.hpp"

#include <gtest/gtest.h>

#include "support/error.hpp"

using quorb::Json;

// The emoji is U+1F511, beyond the 16-bit range, so it must come out as the surrogate pair d83d,
// dd11. The slash stays bare, while 0x7f is escaped although it is ASCII.
TEST(JsonText, StoredStyleEscapesEverythingOutsidePrintableAscii) {
    Json v = Json::array({Json::object({{"memo", "\xe5\xae\x8c\xe4\xba\x86"},
                                        {"emoji", "\xf0\x9f\x94\x91"},
                                        {"ctl", "a\"\\/\b\f\n\r\t\x01\x7f"}})});
    EXPECT_EQ(quorb::to_stored_json(v),
              "[\n  {\n    \"memo\": \"\\u5b8c\\u4e86\",\n    \"emoji\": \"\\ud83d\\udd11\",\n"
              "    \"ctl\": \"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u007f\"\n  }\n]");
    EXPECT_EQ(quorb::to_stored_json(Json::array()), "[]");
}

TEST(JsonText, DisplayStyleKeepsNonAscii) {
    Json v = Json::object({{"a", Json::array({1, "\xe5\xae\x8c"})}, {"b", Json::object()}});
    EXPECT_EQ(quorb::to_display_json(v),
              "{\n  \"a\": [\n    1,\n    \"\xe5\xae\x8c\"\n  ],\n  \"b\": {}\n}");
}

// What a terminal acts on or what reverses a name becomes an escape; the record line,
// stored in containers, stays as it was.
TEST(JsonText, DisplayStyleEscapesDeleteC1AndDirectionControls) {
    // U+00A0 and U+200B are in the text as neighbours that must pass unescaped, so widening the
    // escaped set fails here too.
    const std::string text =
        "\x7f\xc2\x80\xc2\x9f\xc2\xa0\xe2\x80\x8e\xe2\x80\xae\xe2\x81\xa9\xe2\x80\x8b";
    EXPECT_EQ(quorb::to_display_json(Json(text)),
              "\"\\u007f\\u0080\\u009f\xc2\xa0\\u200e\\u202e\\u2069\xe2\x80\x8b\"");
    EXPECT_EQ(quorb::parse_json(quorb::to_display_json(Json(text))).get<std::string>(), text);
    EXPECT_EQ(quorb::to_record_line(Json(text)), "\"" + text + "\"");
}

TEST(JsonText, RecordLineUsesCommaBlankAndColonBlank) {
    Json v = Json::object({{"compressed_length", 32}, {"text_metadata", "\xc3\xa9\n"}});
    EXPECT_EQ(quorb::to_record_line(v),
              "{\"compressed_length\": 32, \"text_metadata\": \"\xc3\xa9\\n\"}");
}

TEST(JsonText, ParseKeepsMemberOrderAndReportsErrors) {
    const Json v = quorb::parse_json(R"({"z": 1, "a": 2})");
    EXPECT_EQ(v.begin().key(), "z");
    EXPECT_THROW(quorb::parse_json("[1,"), quorb::Error);
    // A lone high surrogate is well-formed JSON grammar but names no character.
    EXPECT_THROW(quorb::parse_json(R"(["\ud800"])"), quorb::Error);
}

TEST(JsonText, NestingIsBounded) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(quorb::parse_json(nested(quorb::MAX_JSON_DEPTH)));
    EXPECT_THROW(quorb::parse_json(nested(quorb::MAX_JSON_DEPTH + 1)), quorb::Error);
    EXPECT_THROW(quorb::parse_json(nested(200000)), quorb::Error);
}

TEST(JsonText, MembersAndTopLevelEntriesAreBoundedWhileReading) {
    const auto object = [](std::size_t members) {
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) {
            // The array values hold two elements each, so a limit that also counted nested entries
            // would refuse the object of exactly MAX_JSON_MEMBERS.
            text += (i ? ", \"m" : "\"m") + std::to_string(i) + "\": [1, 2]";
        }
        return text + "}";
    };
    EXPECT_EQ(quorb::parse_json(object(quorb::MAX_JSON_MEMBERS)).size(), quorb::MAX_JSON_MEMBERS);
    EXPECT_THROW(quorb::parse_json(object(quorb::MAX_JSON_MEMBERS + 1)), quorb::Error);

    const quorb::JsonLimits three{3, "records"};
    // Three entries at the top pass although the inner array has four.
    EXPECT_EQ(quorb::parse_json(R"([{}, [1, 2, 3, 4], "x"])", three).size(), 3u);
    try {
        quorb::parse_json(R"([{}, [1, 2, 3, 4], "x", null])", three);
        ADD_FAILURE();
    } catch (const quorb::Error& e) {
        EXPECT_STREQ(e.what(), "JSON text holds more than 3 records");
    }
    EXPECT_THROW(quorb::parse_json(R"({"a": 1, "b": 2, "c": 3, "d": 4})", three), quorb::Error);
}

TEST(JsonText, ReaderErrorsShowTheFileTextEscaped) {
    try {
        // A raw 0x1b inside a string is invalid JSON.
        quorb::parse_json("[\"x\xe2\x80\xae\x1b\"]");
        ADD_FAILURE();
    } catch (const quorb::Error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
        EXPECT_EQ(message.find("\xe2\x80\xae"), std::string::npos) << message;
    }
}
