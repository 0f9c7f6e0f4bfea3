#include "support/json_text.hpp"

#include <gtest/gtest.h>

#include "support/error.hpp"

using quorb::Json;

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

TEST(JsonText, RecordLineUsesCommaBlankAndColonBlank) {
    Json v = Json::object({{"compressed_length", 32}, {"text_metadata", "\xc3\xa9\n"}});
    EXPECT_EQ(quorb::to_record_line(v),
              "{\"compressed_length\": 32, \"text_metadata\": \"\xc3\xa9\\n\"}");
}

TEST(JsonText, ParseKeepsMemberOrderAndReportsErrors) {
    const Json v = quorb::parse_json(R"({"z": 1, "a": 2})");
    EXPECT_EQ(v.begin().key(), "z");
    EXPECT_THROW(quorb::parse_json("[1,"), quorb::Error);
    EXPECT_THROW(quorb::parse_json(R"(["\ud800"])"), quorb::Error);
}

TEST(JsonText, NestingIsBounded) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(quorb::parse_json(nested(quorb::MAX_JSON_DEPTH)));
    EXPECT_THROW(quorb::parse_json(nested(quorb::MAX_JSON_DEPTH + 1)), quorb::Error);
    EXPECT_THROW(quorb::parse_json(nested(200000)), quorb::Error);
}
