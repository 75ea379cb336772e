#include "transcripts/line_fields.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "transcripts/real_transcripts.h"

namespace tavelin::transcripts {
namespace {

std::string describe(parse_outcome r, const line_fields& f) {
    if (r != parse_outcome::ok) return r == parse_outcome::not_object ? "not an object" : "invalid";
    std::string s = "cwd=" + f.cwd.value_or("-") + " ts=" + f.timestamp.value_or("-") + " type=" + f.type +
                    " side=" + std::to_string(f.sidechain) + " meta=" + std::to_string(f.meta) +
                    " compact=" + std::to_string(f.compact_summary) +
                    " user=" + std::to_string(f.role_user) + " content=" + std::to_string(static_cast<int>(f.content)) +
                    " str=" + f.content_string + " tool_result=" + std::to_string(f.has_tool_result) +
                    " text=" + std::to_string(f.has_text_block) + ":" + f.text_blocks;
    for (const auto& u : f.tool_uses) s += " use=" + u.name + "/" + u.skill.value_or("-");
    return s;
}

std::string fast(const std::string& line) {
    std::string buf = line;
    buf.append(17, '\0');
    line_fields f;
    bool fallback = false;
    parse_outcome r = extract_fields_fast(std::string_view(buf.data(), line.size()), f, fallback);
    if (fallback) r = extract_fields_document(line, f);
    repair_texts(f);
    return describe(r, f);
}

std::string document(const std::string& line) {
    line_fields f;
    return describe(extract_fields_document(line, f), f);
}

// The streaming extractor and the one over a parsed document agree, line by
// line, whatever the line holds.
TEST(LineFields, StreamingAndDocumentAgree) {
    for (const std::string& line : std::vector<std::string>{
             R"({"type":"user","cwd":"C:\\w","isSidechain":false,"message":{"role":"user","content":"Bonjour \"toi\" \u00e9\ud83d\ude00"},"timestamp":"2025-03-11T08:00:00Z"})",
             R"({"type":"assistant","message":{"content":[{"type":"text","text":"a"},5,{"type":"text","text":null},{"type":"text","text":"b"},{"type":"tool_use","name":"Skill","input":{"skill":"","name":"x","command":"y"}}]}})",
             R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"t"},{"type":"tool_result","content":[{"type":"text","text":"r"}]}]}})",
             R"({"message":{"role":"user","content":"a"},"message":5})",
             R"({"message":{"content":"a","content":[{"type":"text","text":"b"}]}})",
             R"({"isSidechain":[],"isMeta":{"a":1},"cwd":"","timestamp":5,"type":null})",
             R"({"isSidechain":0.0,"isMeta":-0e5,"x":[1,2,{"y":[true,false,null]}]})",
             R"({"isSidechain":1e-400,"isMeta":1E+2})",
             R"({"isCompactSummary":true,"isVisibleInTranscriptOnly":true,"type":"user"})",
             R"({"isCompactSummary":[0],"isMeta":false})",
             R"({"isCompactSummary":"","isCompactSummary":{}})",
             R"({"cwd":5})",
             R"({"cwd":["a"]})",
             R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":7,"input":{}}]}})",
             R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Skill","input":{"skill":{"a":1}}}]}})",
             R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Skill","input":[1]}]}})",
             R"({"type":"assistant","message":{"content":[{"type":"tool_use","type":"text","text":"x","name":"Task"}]}})",
             "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"lone \\ud800 x \\udc00\"}}",
             "{\"a\":\"\\u0041\\/\\b\\f\\n\\r\\t\"}",
             "[1,2]", "\"text\"", "5", "null", "{}", "{ }", " { \"a\" : [ ] , \"b\" : { } } ",
             "{\"a\":1,}", "{\"a\" 1}", "{'a':1}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":-}", "{\"a\":+1}",
             "{\"a\":\"x\\q\"}", "{\"a\":\"x\\u12\"}", "{\"a\":\"tab\there\"}", "{\"a\":tru}", "{\"a\":1} x", "{\"a\":[1,]}",
             "{\"a\":\"unterminated}", "{", "}", "", "{\"a\":Inf}", "{\"a\":-NaN}", "{\"a\":1e}", "{\"a\":1E+2}",
             "{\"type\":\"us\xC3\xA9r\",\"cwd\":\"C:\\\\caf\xE9\"}",
         })
        EXPECT_EQ(fast(line), document(line)) << line;
}

// The decoding space passes from line to line: escaped texts longer and
// shorter than the one before, and past what is kept between lines, each come whole.
TEST(LineFields, EscapedTextsOneAfterAnother) {
    for (std::size_t size : {std::size_t{3} << 20, std::size_t{10}, std::size_t{200000}, std::size_t{2} << 20,
                             std::size_t{5}, std::size_t{70000}}) {
        std::string text;
        while (text.size() < size) text += "a\\\"b\\\\c\\u00e9 ";
        std::string line = "{\"cwd\":\"C:\\\\w" + std::to_string(size) +
                           "\",\"message\":{\"role\":\"user\",\"content\":\"" + text + "\"}}";
        EXPECT_TRUE(fast(line) == document(line)) << size;  // megabytes: no dump of both
    }
}

// A NUL byte is no end of line: what follows it still belongs to the line.
TEST(LineFields, NulBytesInTheLine) {
    using namespace std::string_literals;
    for (const std::string& line : {"{\"type\":\"user\"}\0garbage"s, "{\"type\":\"user\"}\0"s, "{\"type\":\"user\"\0}"s,
                                    "{\"type\":\"us\0er\"}"s, "\0{\"type\":\"user\"}"s, "{\"cwd\":[1]}\0x"s}) {
        EXPECT_EQ(fast(line), "invalid") << line;
        EXPECT_EQ(document(line), "invalid") << line;
    }
}

// Every line of every file under the folder, both ways; the number of lines.
std::size_t agree_on_every_line(const std::filesystem::path& folder) {
    std::size_t lines = 0;
    for (const auto& file : testing_support::jsonl_files(folder)) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line); ++lines)
            if (fast(line) != document(line)) {
                ADD_FAILURE() << file << " line " << lines << ": " << fast(line) << " / " << document(line);
                return lines;
            }
    }
    return lines;
}

TEST(LineFields, StreamingAndDocumentAgreeOnRealShapedTranscripts) {
    EXPECT_GE(agree_on_every_line(testing_support::real_shaped_dir()), 75u);
}

TEST(LineFields, StreamingAndDocumentAgreeOnRealTranscripts) {
    auto real = testing_support::real_transcripts_dir();
    if (!real) GTEST_SKIP() << testing_support::NO_REAL_TRANSCRIPTS;
    EXPECT_GT(agree_on_every_line(*real), 10000u);
}

// The reference reader takes NaN and the infinities as numbers; the document
// parser does not, so only the streaming extractor is held to it.
TEST(LineFields, NonFiniteNumbers) {
    EXPECT_EQ(fast(R"({"isSidechain":NaN,"isMeta":-Infinity,"n":Infinity,"cwd":"c"})"),
              fast(R"({"isSidechain":true,"isMeta":true,"cwd":"c"})"));
    EXPECT_EQ(fast(R"({"a":-NaN})"), "invalid");
}

TEST(LineFields, NestingIsBounded) {
    std::string deep = std::string(989, '[') + std::string(989, ']');
    EXPECT_EQ(fast("{\"a\":" + deep + "}"), fast("{\"a\":[]}"));
    std::string deeper = std::string(1000, '[') + std::string(1000, ']');
    EXPECT_EQ(fast("{\"a\":" + deeper + "}"), "invalid");
    // A container as cwd leaves the line to the document extractor: it drops
    // it as well, however deep.
    EXPECT_EQ(fast("{\"cwd\":" + deep + "}"), document("{\"cwd\":" + deep + "}"));
    EXPECT_EQ(fast("{\"cwd\":" + deeper + "}"), "invalid");
    EXPECT_EQ(fast("{\"cwd\":" + testing_support::nested_arrays(testing_support::VERY_DEEP) + "}"), "invalid");
}

TEST(LineFields, LoneSurrogates) {
    EXPECT_EQ(replace_lone_surrogates(R"(a \ud83d\ude00 b)"), std::nullopt);
    EXPECT_EQ(replace_lone_surrogates(R"(a \ud83d b \\ud800 \udc00)"), R"(a \ufffd b \\ud800 \ufffd)");
}

}  // namespace
}  // namespace tavelin::transcripts
