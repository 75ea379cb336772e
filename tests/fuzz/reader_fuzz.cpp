// libFuzzer target for the transcript reader's line handling: no input may
// crash it, hang it or make it read out of bounds, and its two extractors
// must agree wherever the document parser has an answer. The masking of
// secrets gets the whole input as one text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "config/config.h"
#include "transcripts/line_fields.h"
#include "transcripts/reader.h"
#include "transcripts/secrets.h"

using namespace tavelin;
using namespace tavelin::transcripts;

namespace {

std::string describe(parse_outcome r, const line_fields& f) {
    if (r != parse_outcome::ok) return r == parse_outcome::not_object ? "not an object" : "invalid";
    // The fast extractor leaves the type and the time stamp as they came: they
    // are only compared and parsed, never shown, so invalid UTF-8 in them needs
    // no repair. The document parser repairs the whole line first.
    std::string s = f.cwd.value_or("-") + "|" + common::replace_invalid_utf8(f.timestamp.value_or("-")) + "|" +
                    common::replace_invalid_utf8(f.type) + "|" +
                    std::to_string(f.sidechain) + std::to_string(f.meta) + std::to_string(f.compact_summary) +
                    std::to_string(f.role_user) +
                    std::to_string(static_cast<int>(f.content)) + "|" + f.content_string + "|" +
                    std::to_string(f.has_tool_result) + std::to_string(f.has_text_block) + "|" + f.text_blocks;
    for (const auto& u : f.tool_uses) s += "|" + u.name + "/" + u.skill.value_or("-");
    return s;
}

void check_line(std::string_view line) {
    std::string buf(line);
    buf.append(17, '\0');
    line_fields fast;
    bool fallback = false;
    parse_outcome r = extract_fields_fast(std::string_view(buf.data(), line.size()), fast, fallback);
    if (fallback) r = extract_fields_document(line, fast);
    repair_texts(fast);
    line_fields doc;
    parse_outcome d = extract_fields_document(line, doc);
    if (d == parse_outcome::invalid) {
        // The document parser refuses what the reference reader takes: the
        // non-finite numbers.
        if (r == parse_outcome::ok && line.find("NaN") == std::string_view::npos &&
            line.find("Infinity") == std::string_view::npos)
            std::abort();
        return;
    }
    if (r == parse_outcome::invalid && line.find("[[[[[[[[") != std::string_view::npos) return;  // nesting limit
    if (describe(r, fast) != describe(d, doc)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string text = common::replace_invalid_utf8(input);
    mask_secrets(text);
    for (std::size_t start = 0; start <= input.size();) {
        std::size_t end = input.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = input.size();
        check_line(input.substr(start, end - start));
        start = end + 1;
    }

    // The whole input as one transcript file, read for a day around its dates.
    static const std::string path = "/tmp/tavelin-fuzz-" + std::to_string(getpid()) + ".jsonl";
    static const common::zone_ptr zone = common::find_zone("Europe/Sofia");
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        auto day = *common::parse_day("2025-03-11");
        process_file_days(path, "Claude Code", {day, common::add_days(day, -1)}, zone);
        process_file(path, "Cowork", day, nullptr);
    }
    return 0;
}
