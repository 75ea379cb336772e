#include "common/json_form.h"

#include <gtest/gtest.h>

#include <climits>

#include "test_support.h"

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
    using namespace std::string_literals;
    EXPECT_FALSE(parse_json("{\"days\": []}\0garbage"s, true));
    EXPECT_FALSE(parse_json("{\"days\": []}\0"s, true));
}

// A value at the depth limit is read, and goes through everything that
// recurses on this thread's stack (under Windows, the 2 MB of the main
// thread); one level more, in any form, is unreadable.
TEST(JsonForm, NestingBeyondTheLimitIsUnreadable) {
    using testing_support::nested_arrays;
    const std::string deepest = nested_arrays(MAX_JSON_DEPTH);
    auto value = parse_json(deepest, false);
    ASSERT_TRUE(value);
    json copy = *value;
    EXPECT_EQ(copy, *value);
    EXPECT_EQ(dump_line(copy), deepest);
    EXPECT_EQ(parse_json(dump_indented(copy, "\n"), false), copy);
    EXPECT_EQ(as_text(copy), deepest);

    std::string objects;
    for (std::size_t k = 0; k < testing_support::VERY_DEEP; ++k) objects += "{\"a\": ";
    objects.append(1, '1').append(testing_support::VERY_DEEP, '}');
    for (const std::string& text : {nested_arrays(MAX_JSON_DEPTH + 1), "{\"a\": " + deepest + "}",
                                    nested_arrays(testing_support::VERY_DEEP), objects,
                                    "{\"ok\": true, \"days\": " + nested_arrays(testing_support::VERY_DEEP) + "}"})
        EXPECT_FALSE(parse_json(text, true)) << text.substr(0, 40);
}

TEST(JsonForm, WholeNumbers) {
    struct row {
        const char* value;
        std::optional<long long> truncated, whole;
    } rows[] = {
        {"7", 7, 7},          {"-7.9", -7, -7},   {"18446744073709551615", LLONG_MAX, LLONG_MAX},
        {"1e300", {}, {}},    {"\" 12 \"", {}, 12}, {"\"1_000\"", {}, 1000},
        {"\"7.5\"", {}, {}}, {"true", {}, {}},   {"null", {}, {}},
        {"[1]", {}, {}},
    };
    for (const auto& r : rows) {
        json v = json::parse(r.value);
        EXPECT_EQ(truncated_number(v), r.truncated) << r.value;
        EXPECT_EQ(whole_number(v), r.whole) << r.value;
    }
    EXPECT_EQ(shown(json(std::string(150, 'e').append("é"))), std::string(1, '"').append(99, 'e'));
    EXPECT_EQ(shown(json::parse(R"({"a": ["é"]})")), R"({"a": ["é"]})");
}

TEST(JsonForm, Truthiness) {
    for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
        EXPECT_FALSE(truthy(json::parse(falsy))) << falsy;
    for (const char* yes : {"true", "1", "-1", "0.5", "\"0\"", "[0]", "{\"a\": null}"})
        EXPECT_TRUE(truthy(json::parse(yes))) << yes;
}

// Objects are read in linear time whatever their size and key order, and
// keep what the library's own reader gave: the members in their order, and a
// key given twice in its first place with its last value.
TEST(JsonForm, ObjectsKeepTheirOrderAndDuplicatesAtEverySize) {
    for (std::size_t n : {3u, 15u, 16u, 17u, 2000u}) {
        std::string text = "{";
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) {
            keys.emplace_back(1, 'k');
            keys.back() += std::to_string((i * 7919) % n);
            text += "\"" + keys.back() + "\": {\"i\": " + std::to_string(i) + "}, ";
        }
        // The first key again, and the middle one, with new values.
        text += "\"" + keys[0] + "\": \"first again\", \"" + keys[n / 2] + "\": [1, {\"x\": null}]}";
        auto value = parse_json(text, false);
        ASSERT_TRUE(value) << n;
        ASSERT_EQ(value->size(), n);
        std::size_t i = 0;
        for (const auto& [key, item] : value->items()) {
            EXPECT_EQ(key, keys[i]) << n;
            if (i == 0)
                EXPECT_EQ(item, "first again");
            else if (i == n / 2)
                EXPECT_EQ(item, json::parse(R"([1, {"x": null}])"));
            else
                EXPECT_EQ(item, json({{"i", i}}));
            ++i;
        }
        EXPECT_EQ(*value, json::parse(text)) << n;  // the library's own reading
        EXPECT_EQ(dump_line(*value), dump_line(json::parse(text)));
    }
    EXPECT_FALSE(parse_json(R"({"a": 1, "a": })", false));
    EXPECT_EQ(parse_json(R"([{"a": 1}, {"a": 2, "b": [true]}, 3, "t"])", false),
              json::parse(R"([{"a": 1}, {"a": 2, "b": [true]}, 3, "t"])"));
}

TEST(JsonForm, AnswerFlagsReadFalseTexts) {
    for (const char* text : {R"("false")", R"(" False ")", R"("0")", R"(false)", R"(0)", R"("")", R"(null)", R"([])"})
        EXPECT_FALSE(answer_flag(json::parse(text))) << text;
    for (const char* text : {R"("true")", R"("non")", R"("00")", R"(1)", R"(true)", R"({"a": 1})"})
        EXPECT_TRUE(answer_flag(json::parse(text))) << text;
    EXPECT_TRUE(truthy(json("false")));  // the program's own records keep their rule
}

}  // namespace
}  // namespace tavelin::common
