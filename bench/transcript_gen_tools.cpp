// The tools a session calls, their results, and sub-agents.
#include "transcript_gen_internal.h"

#include <algorithm>

#include "build_settings.h"
#include "transcript_gen_words.h"

namespace tavelin::bench::gen {

// ---------------------------------------------------------------------------
// Tools.

namespace {

// A weight counts only against the total of its own table, so an entry can be added or changed
// without adjusting the others.
struct tool_weight {
    tool t;
    int weight;
};

// These add up to 9320, so Bash is chosen about 30 times in 100 and a skill fewer than 3.
constexpr tool_weight k_code_tools[] = {{tool::bash, 2800}, {tool::read, 1800}, {tool::edit, 1400}, {tool::write, 400},
                                        {tool::grep, 800},  {tool::glob, 400},  {tool::todo, 500},  {tool::webfetch, 200},
                                        {tool::websearch, 150}, {tool::agent, 120}, {tool::skill, 250}, {tool::mcp, 450},
                                        {tool::plan, 50}};
// These add up to 9550. Skills and MCP tools weigh far more than in the code table, and there is
// no grep, web search or plan.
constexpr tool_weight k_cowork_tools[] = {{tool::bash, 2200}, {tool::read, 2000}, {tool::edit, 700}, {tool::write, 1000},
                                          {tool::glob, 200},  {tool::todo, 500},  {tool::webfetch, 300},
                                          {tool::agent, 150}, {tool::skill, 900}, {tool::mcp, 1600}};

constexpr std::string_view k_mcp_code[] = {
    "mcp__github__create_pull_request", "mcp__github__get_issue", "mcp__playwright__browser_navigate",
    "mcp__Linear__list_issues", "mcp__plugin__list_plugins", "mcp__visualize__render_chart",
    "mcp__mcp-registry__search", "mcp__skills__list"};
constexpr std::string_view k_mcp_cowork[] = {
    "mcp__cowork__present_files", "mcp__cowork__request_cowork_directory", "mcp__workspace__web_fetch",
    "mcp__session_info__list_sessions", "mcp__scheduled-tasks__create_scheduled_task",
    "mcp__cowork-onboarding__start", "mcp__Notion__notion-search", "mcp__CRM__find_contact",
    "mcp__claude_ai_Gmail__search_threads", "mcp__Google_Drive__search"};
constexpr std::string_view k_other_skills[] = {"pdf", "docx", "xlsx", "pptx", "frontend-design", "acme:deploy",
                                               "skill-creator"};

std::string pick_skill(session& s) {
    // The list is split once and kept. team_skills returns at least one name, so the draw below
    // has something to choose from.
    static const std::vector<std::string> team = team_skills();
    if (s.r.chance(5000)) return team[s.r.below(team.size())];
    return std::string(s.r.pick(k_other_skills));
}

std::string some_file(session& s) {
    // The root is already escaped and gets the name appended directly, so it must end with its
    // separator. The result is escaped but has no quotes.
    std::string f = s.files_root_json;
    // Cowork sessions always take a document; the others take one now and then and a code file
    // otherwise.
    std::string_view name = s.cowork || s.r.chance(3000) ? s.r.pick(k_docs) : s.r.pick(k_code_files);
    std::string n(name);
    // Must come before the escaping, which would double each backslash and so leave two slashes in
    // its place.
    if (s.sep == '/') std::replace(n.begin(), n.end(), '\\', '/');
    escape_into(f, n);
    return f;
}


}  // namespace

// Splits the configured names at semicolons and puts the plugin's name before each. Empty pieces
// are dropped, so a;;b gives two entries.
std::vector<std::string> team_skills() {
    std::vector<std::string> out;
    std::string names = build::team_skill_names;
    std::size_t start = 0;
    // The test allows start to equal the size, as happens after a trailing semicolon. That pass
    // finds an empty piece, moves start past the end and stops the loop.
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        if (end > start) out.push_back(std::string(build::team_skill_plugin) + ":" + names.substr(start, end - start));
        start = end + 1;
    }
    // Keeps the result from being empty, which pick_skill relies on when it draws an index.
    if (out.empty()) out.push_back("equipe:brief");
    return out;
}

tool pick_tool(session& s) {
    std::span<const tool_weight> table = s.cowork ? std::span<const tool_weight>(k_cowork_tools)
                                                   : std::span<const tool_weight>(k_code_tools);
    int total = 0;
    for (const auto& w : table) total += w.weight;
    // Draws a point from 0 to total - 1 and walks the table until it falls inside a weight. For a
    // cowork session, 4300 less 2200 for Bash and 2000 for Read leaves 100, which is under Edit's
    // 700.
    auto x = static_cast<int>(s.r.below(static_cast<std::uint64_t>(total)));
    for (const auto& w : table) {
        if (x < w.weight) return w.t;
        x -= w.weight;
    }
    // The draw is below the total, so the loop returns first; this line gives the function a value
    // on every path.
    return tool::read;
}

// Builds the tool_use block of one call into s.block.
call tool_use(session& s, tool t) {
    // The returned call is what tool_result needs later: the id that pairs the two lines, the
    // tool, and for some tools the file or the prompt. Fields a tool does not use stay empty.
    call c{t, "toolu_01", "", "", ""};
    append_b62(c.id, s.r, 22);
    // Holds the tool's input as raw JSON. Each case must leave a complete object here, because it
    // is inserted below without checks.
    std::string in;
    switch (t) {
        case tool::bash: {
            c.name = "Bash";
            static constexpr std::string_view cmds[] = {"git status", "npm test", "python -m pytest -q", "git diff --stat",
                                                        "ls -la", "pandoc rapport.md -o rapport.docx", "dir /s *.xlsx"};
            in = "{\"command\":";
            quoted(in, s.r.pick(cmds));
            in += ",\"description\":\"Run the command\"";
            if (s.r.chance(2000)) in += ",\"timeout\":120000";
            in += '}';
            break;
        }
        case tool::read:
            c.name = "Read";
            // Kept in the call so that the result can name the same file. It is escaped already,
            // hence the bare quotes around it instead of quoted().
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\"" + (s.r.chance(3000) ? ",\"limit\":200,\"offset\":1}" : "}");
            break;
        case tool::edit:
            c.name = "Edit";
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\",\"old_string\":\"";
            append_filler(in, s.r, s.r.range(40, 1500), false);
            in += "\",\"new_string\":\"";
            append_filler(in, s.r, s.r.range(40, 2000), false);
            in += s.r.chance(5000) ? "\",\"replace_all\":false}" : "\"}";
            break;
        case tool::write:
            c.name = "Write";
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\",\"content\":\"";
            // Mostly short files, with a tail of up to 20000 characters, which makes some lines
            // much longer than the rest.
            append_filler(in, s.r, s.r.chance(9000) ? s.r.range(200, 5000) : s.r.range(5000, 20000), false);
            in += "\"}";
            break;
        case tool::grep:
            c.name = "Grep";
            in = "{\"pattern\":";
            quoted(in, s.r.pick(k_idents));
            in += ",\"path\":\"" + s.files_root_json + "\",\"output_mode\":\"content\",\"-n\":true}";
            break;
        case tool::glob:
            c.name = "Glob";
            in = "{\"pattern\":\"**/*.";
            in += s.r.chance(5000) ? "md" : "xlsx";
            in += "\"}";
            break;
        case tool::todo: {
            c.name = "TodoWrite";
            in = "{\"todos\":[";
            int n = static_cast<int>(s.r.range(2, 7));
            for (int i = 0; i < n; ++i) {
                // The task is filled in once and written twice, so content and activeForm agree.
                // Only the first entry is in progress.
                std::string task = fill_template(s.r.pick(k_prompts_fr), s.r);
                in += i ? ",{\"content\":" : "{\"content\":";
                quoted(in, task);
                in += i == 0 ? ",\"status\":\"in_progress\",\"activeForm\":" : ",\"status\":\"pending\",\"activeForm\":";
                quoted(in, task);
                in += '}';
            }
            in += "]}";
            break;
        }
        case tool::webfetch:
            c.name = "WebFetch";
            in = "{\"url\":\"https://example.com/docs/" + make_hex(s.r, 6) +
                 "\",\"prompt\":\"Résume les points importants de cette page\"}";
            break;
        case tool::websearch:
            c.name = "WebSearch";
            in = "{\"query\":\"" + std::string(s.r.pick(k_words_en)) + " " +
                 std::string(s.r.pick(k_words_en)) + " 2025\"}";
            break;
        case tool::agent: {
            // The same tool goes by another name in v22 sessions.
            c.name = s.st == style::v22 ? "Agent" : "Task";
            std::string task = fill_template(s.r.pick(k_prompts_fr), s.r) +
                               " Return a short report with file paths and line numbers.";
            // Stored as a full JSON string, quotes included, because run_subagent uses it again as
            // the sub-agent's first message and in progress lines.
            quoted(c.prompt_json, task);
            in = "{\"description\":\"Explore the folder\",\"prompt\":" + c.prompt_json +
                 ",\"subagent_type\":\"" + (s.r.chance(6000) ? "general-purpose" : "Explore") + "\"}";
            break;
        }
        case tool::skill: {
            c.name = "Skill";
            in = "{\"skill\":";
            quoted(in, pick_skill(s));
            in += s.r.chance(2000) ? ",\"args\":\"--court\"}" : "}";
            break;
        }
        case tool::mcp:
            c.name = std::string(s.cowork ? s.r.pick(k_mcp_cowork) : s.r.pick(k_mcp_code));
            in = "{\"query\":";
            quoted(in, fill_template("{c} {d}", s.r));
            in += '}';
            break;
        case tool::plan:
            c.name = "ExitPlanMode";
            in = "{\"plan\":\"";
            append_filler(in, s.r, s.r.range(300, 3000), false);
            in += "\"}";
            break;
    }
    // Overwrites s.block, so the assistant line for this call has to be written before any other
    // block is built.
    s.block = "{\"type\":\"tool_use\",\"id\":\"" + c.id + "\",\"name\":";
    quoted(s.block, c.name);
    s.block += ",\"input\":" + in + "}";
    return c;
}

// How long a tool runs, in milliseconds.
std::int64_t tool_ms(session& s, tool t) {
    // Only draws a duration; the caller has to add it to the clock, after converting it from
    // milliseconds.
    switch (t) {
        // Two ranges give many short commands and some that run for up to 45 seconds.
        case tool::bash: return s.r.chance(7000) ? s.r.range(80, 3000) : s.r.range(3000, 45000);
        case tool::webfetch:
        case tool::websearch: return s.r.range(1500, 9000);
        case tool::mcp: return s.r.range(300, 6000);
        case tool::agent: return 0;  // the sub-agent's own lines advance the clock
        default: return s.r.range(20, 600);
    }
}

// The user line carrying a tool's output, with the copy 2.x versions keep
// beside it; `size` is the output's length in bytes.
void tool_result(session& s, sink& k, const call& c, std::int64_t size, std::string_view text_json) {
    std::string uuid = open_line(s, k);
    std::string& d = k.f->data;
    d += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"";
    d += c.id;
    d += "\",\"type\":\"tool_result\",\"content\":";
    // Positions are kept as indexes, not pointers, since the buffer may move while more text is
    // appended.
    std::size_t text_start = d.size();
    // Results of these two tools are a list with one text object; the others are a plain string.
    bool list = c.t == tool::mcp || c.t == tool::agent;
    if (list) d += "[{\"type\":\"text\",\"text\":";
    // Given text replaces the generated output and makes `size` irrelevant. It is inserted raw, so
    // it must be valid JSON with its quotes.
    if (!text_json.empty()) {
        d += text_json;
    } else if (c.t == tool::skill) {
        d += "\"Launching skill\"";
    } else {
        d += '"';
        // Only file reads get line numbers.
        append_filler(d, s.r, size, c.t == tool::read);
        d += '"';
    }
    if (list) d += "}]";
    // The range takes in the quotes and any list brackets, so copying it yields a complete JSON
    // value.
    std::size_t text_end = d.size();
    bool error = c.t == tool::bash && s.r.chance(800);
    if (error) d += ",\"is_error\":true";
    d += "}]}";
    // Sessions in style v1 never get the copy, and neither do skill calls.
    if (s.st >= style::v20 && s.r.chance(6000) && c.t != tool::skill) {
        // The copy: reserve first, the source lies in the same buffer.
        d.reserve(d.size() + (text_end - text_start) + 200);
        if (c.t == tool::bash) {
            d += ",\"toolUseResult\":{\"stdout\":";
            if (s.r.chance(800)) {
                // A commit, as git sums it up.
                d += "\"[";
                d += s.branch.empty() ? std::string("main") : s.branch;
                d += " ";
                d += make_hex(s.r, 7);
                d += "] Corrige le calcul des totaux\\n 2 files changed, 14 insertions(+), 3 deletions(-)\"";
            } else {
                // Bash output is never wrapped in a list, so the copied range is a JSON string and
                // fits as the value of stdout.
                d.append(d, text_start, text_end - text_start);
            }
            d += ",\"stderr\":\"\",\"interrupted\":false,\"isImage\":false}";
        } else if (c.t == tool::edit) {
            d += ",\"toolUseResult\":{\"filePath\":\"";
            d += c.file_json;
            d += "\",\"structuredPatch\":[{\"oldStart\":";
            // A patch has three lines of context on either side of the change, hence the 6 added
            // to both counts. With 2 removed and 3 added, the old side has 8 lines and the new
            // side 9.
            std::int64_t at = s.r.range(1, 400), removed = s.r.range(0, 6), added = s.r.range(1, 12);
            append_int(d, at);
            d += ",\"oldLines\":";
            append_int(d, removed + 6);
            d += ",\"newStart\":";
            append_int(d, at);
            d += ",\"newLines\":";
            append_int(d, added + 6);
            d += ",\"lines\":[";
            for (std::int64_t n = 0; n < removed + added + 6; ++n) {
                d += n ? ",\"" : "\"";
                d += n < 3 || n >= removed + added + 3 ? ' ' : n < removed + 3 ? '-' : '+';
                d += "    total = calcul_total(lignes, taux_";
                append_int(d, n);
                d += ")\"";
            }
            d += "]}],\"userModified\":false,\"replaceAll\":false}";
        } else if (c.t == tool::write) {
            d += ",\"toolUseResult\":{\"type\":\"create\",\"filePath\":\"";
            d += c.file_json;
            d += "\",\"content\":\"";
            // Drawn anew, so this text is not the content sent in the call.
            append_filler(d, s.r, s.r.range(200, 3000), false);
            d += "\",\"structuredPatch\":[]}";
        } else if (c.t == tool::read) {
            d += ",\"toolUseResult\":{\"type\":\"text\",\"file\":{\"filePath\":\"";
            d += c.file_json;
            d += "\",\"content\":";
            // The copied text keeps the line numbers it has in the result.
            d.append(d, text_start, text_end - text_start);
            d += ",\"numLines\":";
            append_int(d, s.r.range(1, 2000));
            d += ",\"startLine\":1}}";
        } else {
            // The remaining tools repeat the content value as it is, which for MCP and agent calls
            // is the whole list.
            d += ",\"toolUseResult\":";
            d.append(d, text_start, text_end - text_start);
        }
    } else if (error && s.r.chance(5000)) {
        // Reached only when no copy was written, for a Bash call that failed; this short string
        // then takes its place, in v1 sessions too.
        d += ",\"toolUseResult\":\"Error: Exit code 1\"";
    }
    close_line(s, k, uuid, s.clock);
}

// ---------------------------------------------------------------------------
// Sub-agents: their own file (2.x), or side-chain lines inline in the main
// file written after the parent's result with earlier times (1.0).

std::string run_subagent(session& s, const call& parent_call) {
    // The id is 8 hex digits in v20 and the letter a with 6 hex digits in the other styles.
    std::string agent_id = s.st == style::v20 ? "" : "a";
    agent_id += make_hex(s.r, s.st == style::v20 ? 8 : 6);
    out_file inline_buf;
    // Lines go to the local buffer unless the session keeps agent files and is not v1, in which
    // case `f` is pointed at a new entry of s.agents.
    out_file* f = &inline_buf;
    if (s.agent_files && s.st != style::v1) {
        s.agents.push_back({});
        // `f` points into s.agents, so no other entry may be added while the sub-agent is being
        // written.
        f = &s.agents.back();
        // In v20 the file's path is just its name; later styles put it in a folder named after the
        // session.
        f->rel = s.st == style::v20 ? fs::path("agent-" + agent_id + ".jsonl")
                                    : fs::path(s.id) / "subagents" / ("agent-" + agent_id + ".jsonl");
    }
    // A chain of its own, starting empty: the first line has a null parent, and the sub-agent's
    // lines leave s.parent alone.
    std::string sub_parent;
    sink k{f, true, s.st == style::v1 ? "" : agent_id, &sub_parent};
    // Only v21 sessions echo the sub-agent in the main file. Those echoes do join the main chain
    // and move s.parent.
    bool progress = s.st == style::v21;

    tick(s, 100, 800);
    // The parent call must come from the agent tool, the only one that fills prompt_json;
    // otherwise the message would have no content.
    user_line(s, k, parent_call.prompt_json);
    if (progress) agent_progress(s, parent_call.id, agent_id, nested::prompt, parent_call.prompt_json);

    int steps = static_cast<int>(s.r.range(2, 9));
    std::string summary;
    // Going over budget ends the steps early, even before the first, but the closing answer below
    // is still written.
    for (int i = 0; i < steps && !s.over_budget(); ++i) {
        response resp = new_response(s);
        tick(s, 1500, 9000);
        // The agent tool is not in this list, so a sub-agent never starts another one.
        static constexpr tool sub_tools[] = {tool::read, tool::grep, tool::glob, tool::bash, tool::webfetch};
        // The order matters: tool_use fills s.block, assistant_line writes it, and agent_progress
        // reads it once more.
        call c = tool_use(s, s.r.pick(sub_tools));
        assistant_line(s, k, resp, "\"tool_use\"");
        if (progress) agent_progress(s, parent_call.id, agent_id, nested::assistant, parent_call.prompt_json);
        // The tool's running time passes before its result is written, so that the result carries
        // the later time.
        s.clock += tool_ms(s, c.t) * k_ms;
        tool_result(s, k, c, draw(s.r, k_sub_result_sizes));
        if (progress) agent_progress(s, parent_call.id, agent_id, nested::result, parent_call.prompt_json);
    }
    response resp = new_response(s);
    tick(s, 2000, 12000);
    text_block(s, s.r.range(200, 2500));
    assistant_line(s, k, resp, "\"end_turn\"");
    if (progress) agent_progress(s, parent_call.id, agent_id, nested::assistant, parent_call.prompt_json);
    // Copied because the next block built overwrites s.block. It is the whole text block as a JSON
    // object, not just its text.
    summary = s.block;

    if (f == &inline_buf) {
        // Kept for after the parent's result: the caller appends it.
        s.agents.push_back(std::move(inline_buf));
        // The empty path is the mark by which flush_inline_sidechain tells a buffered side chain
        // from an agent file.
        s.agents.back().rel.clear();
    }
    return summary;
}

void flush_inline_sidechain(session& s) {
    // Looks at the last entry only, so it must run before another sub-agent is added. It does
    // nothing if there is no entry or if the last one has a path.
    if (s.agents.empty() || !s.agents.back().rel.empty()) return;
    out_file buf = std::move(s.agents.back());
    s.agents.pop_back();
    // Taken before the text is appended, since the buffer's slots count from its own start. With
    // 5000 bytes already in the main file, a slot at 120 moves to 5120; without the shift, the
    // times would be written over other text.
    std::size_t base = s.main.data.size();
    s.main.data += buf.data;
    for (auto sl : buf.slots) {
        sl.offset += base;
        s.main.slots.push_back(sl);
    }
}


}  // namespace tavelin::bench::gen
