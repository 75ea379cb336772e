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
    const usage_figures& u = f.usage;
    s += " req=" + f.request_id.value_or("-") + " uuid=" + f.uuid.value_or("-") + " pr=" + f.pr_url.value_or("-") +
         " id=" + f.message_id.value_or("-") + " model=" + f.model.value_or("-") + " usage=" + std::to_string(f.has_usage) +
         ":" + std::to_string(u.input) + "/" + std::to_string(u.output) + "/" + std::to_string(u.cache_write) + "/" +
         std::to_string(u.cache_write_1h) + "/" + std::to_string(u.cache_read) + "/" + std::to_string(u.web_search) +
         "/" + std::to_string(u.fast) + " first_use=" + f.first_tool_use_id.value_or("-") +
         " result=" + std::to_string(f.has_tool_use_result) + ":" + f.result.type + "/" +
         f.result.file_path.value_or("-") + "/" + std::to_string(f.result.content_text) + "/" +
         std::to_string(f.result.content_lines) + "/" + std::to_string(f.result.patch) + "/" +
         std::to_string(f.result.added) + "/" + std::to_string(f.result.removed);
    for (const auto& c : f.result.commits) s += " commit=" + c;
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
             // What a line cost and produced.
             R"({"type":"assistant","requestId":"req_1","uuid":"u-1","message":{"id":"msg_1","model":"claude-opus-4-5","usage":{"input_tokens":12,"output_tokens":1e2,"cache_creation_input_tokens":-4,"cache_read_input_tokens":1000000000000,"cache_creation":{"ephemeral_1h_input_tokens":7,"ephemeral_5m_input_tokens":3},"server_tool_use":{"web_search_requests":2},"speed":"fast"}}})",
             R"({"message":{"usage":{"input_tokens":12.0,"output_tokens":true,"cache_creation_input_tokens":"9","cache_read_input_tokens":1000000000001,"cache_creation":[7],"server_tool_use":5,"speed":["fast"]}}})",
             R"({"message":{"id":5,"model":null,"usage":[1]},"requestId":{"a":"b"},"uuid":["u"],"prUrl":7})",
             R"({"message":{"usage":{"output_tokens":5,"output_tokens":"x","input_tokens":"x","input_tokens":3}}})",
             R"({"message":{"id":"a","usage":{"output_tokens":5}},"message":{"model":"m"}})",
             R"({"message":{"usage":{"output_tokens":5},"usage":7}})",
             R"({"message":{"usage":{"cache_creation":{"ephemeral_1h_input_tokens":4},"cache_creation":{}}}})",
             R"({"type":"pr-link","prUrl":"https://git.example/o/r/pull/1","timestamp":"2025-03-11T08:00:00Z"})",
             R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"a"},{"tool_use_id":"t1","type":"tool_result"},{"type":"tool_result","tool_use_id":"t2"}]},"toolUseResult":{"type":"create","filePath":"C:\w\a.txt","content":"x
y
"}})",
             R"({"message":{"content":[{"type":"tool_result","tool_use_id":7},{"type":"tool_result","tool_use_id":"t2"}]}})",
             R"({"message":{"content":[{"type":"tool_result","tool_use_id":"t1"}],"content":[{"type":"text","text":"b"}]}})",
             R"({"toolUseResult":{"filePath":"a","structuredPatch":[{"lines":["+a","-b"," c","+","+d",5,["+x"]]},7,{"lines":"+y"},{"lines":["+z"],"lines":["-w"]}],"stdout":"[main 1a2b3c4] m
[detached HEAD abcdef0] d"}})",
             R"({"toolUseResult":{"structuredPatch":[{"lines":["+a"]}],"structuredPatch":[],"content":5,"stdout":7,"type":3,"filePath":null}})",
             R"({"toolUseResult":{"content":"a
b","content":"","stdout":"[main 1a2b3c4] m","stdout":"rien"},"toolUseResult":{"type":"update"}})",
             R"({"toolUseResult":"Error: refused","uuid":"u-2"})",
             R"({"toolUseResult":[{"type":"text"}]})",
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
