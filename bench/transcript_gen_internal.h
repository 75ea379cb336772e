// What the parts of the transcript generator share: its random numbers, the
// sizes it draws, the session being written and the functions one part calls
// in another. Private to the generator (bench/transcript_gen*.cpp); the
// public interface is transcript_gen.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::bench::gen {

namespace fs = std::filesystem;

inline constexpr std::int64_t k_ms = 1'000;
inline constexpr std::int64_t k_s = 1'000'000;
inline constexpr std::int64_t k_min = 60 * k_s;

// ---------------------------------------------------------------------------
// Random numbers: xoshiro256** seeded through splitmix64. The standard
// distributions differ between standard libraries, these do not.

inline std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct rng {
    std::uint64_t s[4];
    explicit rng(std::uint64_t seed) {
        for (auto& v : s) v = splitmix(seed);
    }
    std::uint64_t next() {
        std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    std::uint64_t below(std::uint64_t n) {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
    }
    // Probability in parts per ten thousand.
    bool chance(int per_10k) { return below(10'000) < static_cast<std::uint64_t>(per_10k); }
    template <class C>
    const auto& pick(const C& items) {
        return items[below(std::size(items))];
    }
};

// A session's own generator depends only on the seed and its number, so that
// adding a session never changes the others.
inline std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t n) {
    std::uint64_t x = seed ^ (n * 0xD1B54A32D192ED03ULL);
    return splitmix(x);
}

struct bucket {
    int weight;
    std::int64_t lo, hi;
};

inline std::int64_t draw(rng& r, std::span<const bucket> table) {
    int total = 0;
    for (const auto& b : table) total += b.weight;
    auto x = static_cast<int>(r.below(static_cast<std::uint64_t>(total)));
    for (const auto& b : table) {
        if (x < b.weight) return r.range(b.lo, b.hi);
        x -= b.weight;
    }
    return table.back().lo;
}

// ---------------------------------------------------------------------------
// Sizes, shaped on the measured corpus: most lines are small, tool results
// have a long tail up to several megabytes.

// Text of a tool result, in bytes.
inline constexpr bucket k_result_sizes[] = {
    {4500, 80, 900},          {2500, 900, 3000},        {1900, 3000, 12000},   {800, 12000, 40000},
    {70, 40000, 150000},      {30, 150000, 700000},     {8, 700000, 2500000},
};
// Results inside sub-agents are smaller: they are summarised for the parent.
inline constexpr bucket k_sub_result_sizes[] = {{6000, 80, 1500}, {3000, 1500, 8000}, {1000, 8000, 40000}};
// Share of the average session size, in thousandths.
inline constexpr bucket k_session_weights[] = {{3500, 60, 300}, {3500, 300, 1000}, {2000, 1000, 2500}, {800, 2500, 6000},
                                        {200, 6000, 15000}};
// Tool calls per turn.
inline constexpr bucket k_tool_calls[] = {{1000, 0, 0}, {3500, 1, 3}, {3500, 4, 8}, {1500, 9, 20}, {500, 21, 40}};
// Pauses between turns: mostly under five minutes, often over.
inline constexpr bucket k_pauses_s[] = {{7000, 20, 290}, {3000, 310, 2700}};
// Base64 images pasted in a prompt.
inline constexpr bucket k_image_sizes[] = {{7000, 40000, 250000}, {3000, 250000, 1100000}};


// ---------------------------------------------------------------------------
// JSON text (transcript_gen_text.cpp).

void escape_into(std::string& out, std::string_view s);
std::string escaped(std::string_view s);
void quoted(std::string& out, std::string_view s);
void append_int(std::string& out, std::int64_t v);
void append_b62(std::string& out, rng& r, int n);
void append_b64(std::string& out, rng& r, std::int64_t n);
std::string make_uuid(rng& r);
std::string make_hex(rng& r, int n);

// ---------------------------------------------------------------------------
// Text pools and requests (transcript_gen_text.cpp; the word lists are in
// transcript_gen_words.h).

// One line of prose, code, log or table, unescaped.
std::string pool_line(rng& r);
// Appends about n bytes of escaped multi-line text; `numbered` prefixes the
// lines the way file reads show them ("     12→").
void append_filler(std::string& out, rng& r, std::int64_t n, bool numbered);
// Fills {c} (a client), {d} (a document) and {n} (a number) in a request.
std::string fill_template(std::string_view tpl, rng& r);
// A block of pasted notes or a log, making a request of a few thousand characters.
std::string pasted_block(rng& r);

// ---------------------------------------------------------------------------
// A session being written. Timestamps are written as fixed-width place
// holders and filled in once the session's span is known, so that a session
// can be fitted into its day whatever its length turned out to be.

struct slot {
    std::size_t offset;
    std::int64_t rel_us;
    bool micro;
};

struct out_file {
    fs::path rel;  // relative to the main transcript's folder ("" for the main file)
    std::string data;
    std::vector<slot> slots;
};

enum class style { v1, v20, v21, v22 };

struct session {
    explicit session(std::uint64_t seed) : r(seed) {}
    rng r;
    bool cowork = false;
    style st = style::v21;
    bool agent_files = true;  // sub-agents in files of their own
    std::string id, cwd_json, version, branch, slug, model;
    std::string files_root_json;  // where the files of tool inputs lie, escaped, with a final separator
    char sep = '\\';
    std::string parent;  // uuid of the previous line of the main file
    std::int64_t clock = 0;
    std::int64_t budget = 0;
    std::string first_prompt;  // chosen by the plan: shared within a batch, unique otherwise
    int pre_hooks = 0, post_hooks = 0, stop_hooks = 0;
    std::string hook_cmd;
    out_file main;
    std::vector<out_file> agents;
    int turns = 0;
    std::string title;  // the first request, which the desktop application shows
    std::string last_prompt;
    std::string block;  // scratch for one content block
    std::int64_t written() const {
        std::int64_t n = static_cast<std::int64_t>(main.data.size());
        for (const auto& a : agents) n += static_cast<std::int64_t>(a.data.size());
        return n;
    }
    bool over_budget() const { return written() >= budget; }
};

// Where the lines being written go: the main file, a sub-agent's file, or a
// buffer of side-chain lines that lands in the main file later.
struct sink {
    out_file* f;
    bool sidechain;
    std::string agent_id;
    std::string* parent;
};

// A response's ids and usage: every line of it repeats the usage, but for
// the output, which grows as it streams.
struct response {
    std::string msg_id, req_id;
    std::int64_t input = 0, cache_write = 0, cache_read = 0, output = 0;
};

// A line of a sub-agent echoed into the main file while the sub-agent runs.
enum class nested { prompt, assistant, result };

// The lines of a session (transcript_gen_lines.cpp).
void stamp(session& s, out_file& f, std::int64_t rel);
void tick(session& s, std::int64_t lo_ms, std::int64_t hi_ms);
std::string open_line(session& s, sink& k);
void close_line(session& s, sink& k, const std::string& uuid, std::int64_t rel);
void user_line(session& s, sink& k, std::string_view content_json, std::string_view extra = {});
void user_text(session& s, sink& k, std::string_view text, std::string_view extra = {});
response new_response(session& s);
void assistant_line(session& s, sink& k, response& resp, std::string_view stop);
void text_block(session& s, std::int64_t chars);
void thinking_block(session& s);
void hooks(session& s, std::string_view event, std::string_view tool, const std::string& id, int n);
void bash_progress(session& s, const std::string& tool_use_id, int seconds);
void agent_progress(session& s, const std::string& tool_use_id, const std::string& agent_id, nested what,
                    const std::string& prompt_json);
void system_line(session& s, std::string_view subtype, std::string_view body);
void snapshot_line(session& s, bool update, const std::string& file_json);
// A pull request opened from the session.
void pr_link_line(session& s, sink& k);

// ---------------------------------------------------------------------------
// Tools and sub-agents (transcript_gen_tools.cpp).

enum class tool { bash, read, edit, write, grep, glob, todo, webfetch, websearch, agent, skill, mcp, plan };

struct call {
    tool t;
    std::string id, name;
    std::string file_json;  // the file it touches, escaped
    std::string prompt_json;  // for sub-agents: the task, as a JSON string
};

std::vector<std::string> team_skills();
tool pick_tool(session& s);
// Builds the tool_use block of one call into s.block.
call tool_use(session& s, tool t);
// How long a tool runs, in milliseconds.
std::int64_t tool_ms(session& s, tool t);
void tool_result(session& s, sink& k, const call& c, std::int64_t size, std::string_view text_json = {});
// Returns the sub-agent's final text block.
std::string run_subagent(session& s, const call& parent_call);
void flush_inline_sidechain(session& s);

// ---------------------------------------------------------------------------
// Turns (transcript_gen_turns.cpp).

std::string make_prompt(session& s);
void generate_session(session& s);

}  // namespace tavelin::bench::gen
