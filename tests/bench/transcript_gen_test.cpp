#include "common/convert.h"
#include "transcript_gen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "common/json_form.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/files.h"
#include "test_support.h"
#include "transcripts/timestamps.h"

namespace tavelin {
namespace {

namespace fs = std::filesystem;

// A profile's Cowork paths take some 220 characters below its root, and
// Windows lists no folder past 260: the shared temporary folders have too
// long a name, so these tests make shorter ones.
class temp_dir {
public:
    temp_dir() {
        static int counter = 0;
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 100000;
        path_ = fs::temp_directory_path() / ("tg" + std::to_string(stamp) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view rel) const { return path_ / common::u8path(rel); }

private:
    fs::path path_;
};

common::zone_ptr sofia() { return common::find_zone("Europe/Sofia"); }

// Two days around the change to summer time, so that placing sessions in
// local days meets a day of 23 hours.
bench::gen_options profile_options(std::uint64_t seed, std::int64_t mb = 4) {
    bench::gen_options o;
    o.days = {*common::parse_day("2025-03-29"), *common::parse_day("2025-03-30")};
    o.seed = seed;
    o.size_bytes = mb * bench::BYTES_PER_MB;
    o.files = 24;
    o.tz = sofia();
    return o;
}

std::int64_t mtime_s(const fs::path& p) {
    auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Every file of the tree with its bytes and modification time.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[common::path_text(fs::relative(e.path(), root))] =
                testing_support::read_text(e.path()) + "@" + std::to_string(mtime_s(e.path()));
    return files;
}

std::vector<json> lines_of(const fs::path& p, std::size_t& invalid) {
    std::vector<json> out;
    std::istringstream in(testing_support::read_text(p));
    for (std::string line; std::getline(in, line);) {
        auto v = common::parse_json(line, false);
        if (!v || !v->is_object()) ++invalid;
        else out.push_back(std::move(*v));
    }
    return out;
}

std::vector<fs::path> transcripts_under(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string name = common::path_text(e.path().filename());
        if (e.is_regular_file() && common::ends_with(name, ".jsonl") && name != "audit.jsonl") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// 2025-03-10T09:14:03.123Z, or with microseconds: the forms real transcripts use.
bool real_stamp_form(const std::string& ts) {
    static const std::string ms = "dddd-dd-ddTdd:dd:dd.dddZ", us = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    const std::string& form = ts.size() == ms.size() ? ms : us;
    if (ts.size() != form.size()) return false;
    for (std::size_t i = 0; i < ts.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(ts[i])) : ts[i] != form[i]) return false;
    return true;
}

std::optional<common::date_time> local_time(const json& line) {
    return transcripts::to_local(transcripts::parse_ts(common::member(line, "timestamp")), sofia());
}

// The text of the first request typed in a main transcript.
std::optional<std::string> first_request(const std::vector<json>& lines) {
    for (const auto& l : lines) {
        if (common::member(l, "type") != "user" || common::truthy_member(l, "isMeta") ||
            common::truthy_member(l, "isSidechain"))
            continue;
        const json& c = common::member(common::member(l, "message"), "content");
        if (c.is_string() && !common::starts_with(c.get<std::string>(), "<bash-")) return c.get<std::string>();
        if (c.is_array() && !c.empty() && common::member(c[0], "type") == "text")
            return common::as_text(common::member(c[0], "text"));
    }
    return std::nullopt;
}

TEST(TranscriptGen, SameSeedGivesTheSameFilesAndTimes) {
    temp_dir a, b, c;
    bench::generate_profile(a.path(), profile_options(5, 2));
    bench::generate_profile(b.path(), profile_options(5, 2));
    bench::generate_profile(c.path(), profile_options(6, 2));
    auto first = snapshot(a.path()), second = snapshot(b.path());
    EXPECT_GT(first.size(), 24u);
    // Names only: the contents are megabytes, too long for a failure message.
    std::vector<std::string> differing;
    for (const auto& [name, content] : first)
        if (!second.count(name) || second[name] != content) differing.push_back(name);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(differing, std::vector<std::string>{});
    EXPECT_TRUE(first != snapshot(c.path()));
}

TEST(TranscriptGen, ProfileHoldsWhatRealTranscriptsHold) {
    temp_dir dir;
    auto opts = profile_options(11);
    bench::gen_result r = bench::generate_profile(dir.path(), opts);
    EXPECT_EQ(r.sessions_code + r.sessions_cowork, 24);

    const fs::path projects = dir.path() / ".claude" / "projects";
    auto files = transcripts_under(dir.path());
    ASSERT_EQ(static_cast<std::int64_t>(files.size()), r.files);
    auto manifest = platform::read_json_file(dir / bench::MANIFEST_NAME, false);
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["days"], json::array({"2025-03-29", "2025-03-30"}));

    std::size_t invalid = 0, lines = 0, progress = 0, crossing = 0, backward = 0, subagent_files = 0;
    std::set<std::string> seen;
    std::map<std::string, int> days;
    std::map<std::pair<std::string, std::string>, int> first_requests;
    for (const auto& f : files) {
        std::string path = common::path_text(f);
        bool is_cowork = std::any_of(f.begin(), f.end(), [](const fs::path& part) {
            return part == "local-agent-mode-sessions";
        });
        bool is_subagent = common::contains(common::path_text(f.parent_path().filename()), "subagents") ||
                           common::starts_with(common::path_text(f.filename()), "agent-");
        subagent_files += is_subagent;
        auto content = lines_of(f, invalid);
        lines += content.size();
        std::set<std::string> file_days;
        std::optional<common::date_time> prev, last;
        for (const auto& l : content) {
            std::string type = common::as_text(common::member(l, "type"));
            seen.insert("type:" + type);
            progress += type == "progress";
            const json& cwd = common::member(l, "cwd");
            if (cwd.is_string()) {
                std::string v = cwd.get<std::string>();
                EXPECT_TRUE(is_cowork ? common::starts_with(v, "/sessions/") : v.size() > 3 && v.substr(1, 2) == ":\\")
                    << v;
            }
            if (common::truthy_member(l, "isMeta")) seen.insert("meta");
            if (common::truthy_member(l, "isSidechain")) seen.insert("sidechain");
            const json& msg = common::member(l, "message");
            const json& c = common::member(msg, "content");
            if (type == "assistant") {
                EXPECT_EQ(c.size(), 1u);  // one block per line
            }
            if (c.is_string()) {
                for (const char* tag : {"<command-name>", "<uploaded_files>"})
                    if (common::contains(c.get<std::string>(), tag)) seen.insert(tag);
            }
            for (const auto& block : c.is_array() ? c : json::array()) {
                seen.insert("block:" + common::as_text(common::member(block, "type")));
                std::string name = common::as_text(common::member(block, "name"));
                if (name == "Skill" && common::truthy(common::member(common::member(block, "input"), "skill")))
                    seen.insert("skill");
                if (name == "Task" || name == "Agent") seen.insert("agent");
                if (common::starts_with(name, "mcp__cowork__")) seen.insert("mcp builtin");
                if (common::starts_with(name, "mcp__Notion__") || common::starts_with(name, "mcp__CRM__"))
                    seen.insert("mcp connector");
            }
            const json& ts = common::member(l, "timestamp");
            if (!ts.is_string()) continue;
            EXPECT_TRUE(real_stamp_form(ts.get<std::string>())) << ts;
            auto t = local_time(l);
            ASSERT_TRUE(t);
            file_days.insert(common::format_day(t->day()));
            if (prev && t->instant_us() < prev->instant_us()) ++backward;
            if (!last || t->instant_us() > last->instant_us()) last = t;
            prev = t;
        }
        for (const auto& d : file_days) ++days[d];
        crossing += file_days.size() > 1;
        ASSERT_TRUE(last) << path;
        // The file was last written when its last line was.
        std::int64_t last_s = common::floor_div(last->instant_us(), 1'000'000);
        EXPECT_GE(mtime_s(f), last_s) << path;
        EXPECT_LE(mtime_s(f), last_s + 1) << path;

        if (is_subagent) continue;
        if (is_cowork) {
            // The descriptor lies beside the local_ folder that holds the transcript.
            fs::path local = f;
            while (!common::starts_with(common::path_text(local.filename()), "local_")) local = local.parent_path();
            fs::path descriptor = local;
            descriptor += ".json";
            auto d = platform::read_json_file(descriptor, false);
            ASSERT_TRUE(d && d->is_object()) << common::path_text(descriptor);
            EXPECT_TRUE(common::member(*d, "userSelectedFolders").is_array());
            EXPECT_TRUE(fs::exists(local / "audit.jsonl"));
        } else {
            EXPECT_EQ(f.parent_path().parent_path(), projects);
        }
        auto first = first_request(content);
        ASSERT_TRUE(first) << path;
        auto first_line = std::find_if(content.begin(), content.end(), [](const json& l) { return local_time(l).has_value(); });
        ++first_requests[{common::format_day(local_time(*first_line)->day()), *first}];
    }
    EXPECT_EQ(invalid, 0u);
    for (const char* feature : {"type:progress", "type:assistant", "type:user", "type:system", "type:summary",
                                "type:file-history-snapshot", "meta", "sidechain", "<command-name>", "<uploaded_files>",
                                "block:tool_use", "block:tool_result", "block:text", "block:thinking", "skill", "agent",
                                "mcp builtin", "mcp connector"})
        EXPECT_TRUE(seen.count(feature)) << feature;
    EXPECT_GT(progress * 10, lines * 3);  // progress lines are the most common kind
    EXPECT_GT(backward, 0u);
    EXPECT_GT(subagent_files, 0u);
    EXPECT_EQ(r.subagent_files, static_cast<std::int64_t>(subagent_files));

    // Activity falls on the listed days, and evening work runs into the next.
    EXPECT_GT(days["2025-03-29"], 0);
    EXPECT_GT(days["2025-03-30"], 0);
    EXPECT_GT(crossing, 0u);
    for (const auto& [d, n] : days) EXPECT_TRUE(d == "2025-03-29" || d == "2025-03-30" || d == "2025-03-31") << d;

    // One batch a day shares its first request; no other request is shared so widely.
    std::map<std::string, int> batches;
    for (const auto& [key, n] : first_requests)
        if (n >= 3) ++batches[key.first];
    EXPECT_EQ(batches, (std::map<std::string, int>{{"2025-03-29", 1}, {"2025-03-30", 1}}));
}

TEST(TranscriptGen, SingleFileHasTheAskedSizeAndStaysOnItsDay) {
    temp_dir dir;
    bench::gen_options o;
    o.days = {*common::parse_day("2025-03-30")};
    o.size_bytes = 3 * bench::BYTES_PER_MB;
    o.tz = sofia();
    fs::path file = dir / "big/gros.jsonl";
    bench::gen_result r = bench::generate_single_file(file, o);
    EXPECT_EQ(r.files, 1);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), r.bytes);
    EXPECT_GE(r.bytes, 3 * bench::BYTES_PER_MB);
    EXPECT_LT(r.bytes, 4 * bench::BYTES_PER_MB);

    std::size_t invalid = 0;
    std::set<std::string> sessions, days;
    std::int64_t last = 0;
    for (const auto& l : lines_of(file, invalid)) {
        if (l.contains("sessionId")) sessions.insert(common::as_text(l["sessionId"]));
        if (auto t = local_time(l)) {
            days.insert(common::format_day(t->day()));
            last = std::max(last, t->instant_us());
        }
    }
    EXPECT_EQ(invalid, 0u);
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(days, std::set<std::string>{"2025-03-30"});
    EXPECT_GE(mtime_s(file), common::floor_div(last, 1'000'000));
    EXPECT_LE(mtime_s(file), common::floor_div(last, 1'000'000) + 1);
}

}  // namespace
}  // namespace tavelin
