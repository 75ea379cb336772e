#include "common/json_form.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(JsonForm, OneLineFormEscapesNonAscii) {
    json record = json::object();
    record["text"] = "é € 😀";
    record["n"] = 3;
    record["list"] = json::array({true, nullptr, 1.5});
    record["empty"] = json::object();
    EXPECT_EQ(dump_line(record),
              R"({"text": "\u00e9 \u20ac \ud83d\ude00", "n": 3, "list": [true, null, 1.5], "empty": {}})");
    EXPECT_EQ(dump_line(record, false), "{\"text\": \"é € 😀\", \"n\": 3, \"list\": [true, null, 1.5], \"empty\": {}}");
}

TEST(JsonForm, OneLineFormEscapesControls) {
    EXPECT_EQ(dump_line(json("a\"b\\c\n\r\t\b\f\x01\x7f")), R"("a\"b\\c\n\r\t\b\f\u0001\u007f")");
    EXPECT_EQ(dump_line(json("\x7f"), false), "\"\x7f\"");
}

TEST(JsonForm, IndentedForm) {
    json c = json::object();
    c["collaborator"] = "Élise";
    c["collaborator_email"] = "e@x.fr";
    EXPECT_EQ(dump_indented(c), "{\r\n  \"collaborator\": \"Élise\",\r\n  \"collaborator_email\": \"e@x.fr\"\r\n}");
    json nested = json::parse(R"({"a": [1, {}], "b": []})");
    EXPECT_EQ(dump_indented(nested, "\n"), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(JsonForm, ByteOrderMarkOnlyWhereAllowed) {
    std::string text = "\xEF\xBB\xBF{\"days\": [\"2025-01-02\"]}";
    ASSERT_TRUE(parse_json(text, true));
    EXPECT_EQ((*parse_json(text, true))["days"][0], "2025-01-02");
    EXPECT_FALSE(parse_json(text, false));
    EXPECT_FALSE(parse_json("{bad", true));
    EXPECT_FALSE(parse_json("", true));
}

TEST(JsonForm, Truthiness) {
    for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(truthy(json::parse(falsy))) << falsy;
    for (const char* yes : {"true", "1", "-1", "0.5", "\"0\"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(truthy(json::parse(yes))) << yes;
}

}  // namespace
}  // namespace tavelin::common
