// The lines of a session being written: messages, responses, hooks and
// progress lines, snapshots.
#include "transcript_gen_internal.h"

namespace tavelin::bench::gen {

// ---------------------------------------------------------------------------
// A session being written. Timestamps are written as fixed-width place
// holders and filled in once the session's span is known, so that a session
// can be fitted into its day whatever its length turned out to be.

namespace {

// The two widths, 24 and 27 characters, have to match the times written over them later. Slots
// hold byte offsets into the file's text, so a time of another length would shift every slot after
// it.
constexpr std::string_view k_placeholder_ms = "0000-00-00T00:00:00.000Z";
constexpr std::string_view k_placeholder_us = "0000-00-00T00:00:00.000000Z";

}  // namespace

// The current time of the session, written as a place holder. A few lines
// carry a time slightly earlier than the line before them, as real
// transcripts do.
void stamp(session& s, out_file& f, std::int64_t rel) {
    // Only the local copy of the time moves back, so the session's clock keeps running forward.
    // The shift is at most 1500 ms and needs more than 3 s on the clock, which keeps the result
    // above zero.
    if (s.r.chance(40) && rel > 3 * k_s) rel -= s.r.range(30 * k_ms, 1500 * k_ms);
    bool micro = s.st == style::v1 && s.r.chance(20);
    f.data += '"';
    // The offset is taken after the opening quote and before the place holder is appended, so it
    // points at the first digit. The slot also keeps `micro`, which tells which of the two widths
    // to fill.
    f.slots.push_back({f.data.size(), rel, micro});
    f.data += micro ? k_placeholder_us : k_placeholder_ms;
    f.data += '"';
}

// Bounds are in milliseconds, while the clock counts in the unit that k_ms converts to.
void tick(session& s, std::int64_t lo_ms, std::int64_t hi_ms) { s.clock += s.r.range(lo_ms, hi_ms) * k_ms; }

// The members every message line starts with.
std::string open_line(session& s, sink& k) {
    // The id is drawn here but written by close_line, so the caller must hand the returned value
    // back. Between the two calls the JSON object stays open, and the caller appends its own
    // members, each starting with a comma.
    std::string uuid = make_uuid(s.r);
    std::string& d = k.f->data;
    d += "{\"parentUuid\":";
    // An empty parent marks the first line of a chain.
    if (k.parent->empty()) d += "null";
    else quoted(d, *k.parent);
    d += k.sidechain ? ",\"isSidechain\":true" : ",\"isSidechain\":false";
    d += ",\"userType\":\"external\",\"cwd\":\"";
    // The directory, like the id, version, agent id and slug, goes in without escaping and must
    // already be valid inside a JSON string. Only the parent and the branch pass through quoted().
    d += s.cwd_json;
    d += "\",\"sessionId\":\"";
    d += s.id;
    d += "\",\"version\":\"";
    d += s.version;
    d += '"';
    if (s.st != style::v1) {
        d += ",\"gitBranch\":";
        quoted(d, s.branch);
    }
    // Sinks on the main conversation pass an empty agent id, which leaves the member out
    // altogether.
    if (!k.agent_id.empty()) {
        d += ",\"agentId\":\"";
        d += k.agent_id;
        d += '"';
    }
    // This relies on the order of the style enumerators: adding one in the wrong place would
    // change which sessions carry a slug.
    if (s.st >= style::v21 && !s.slug.empty()) {
        d += ",\"slug\":\"";
        d += s.slug;
        d += '"';
    }
    return uuid;
}

// Ends what open_line began, then stores the uuid through k.parent. The next line opened with a
// sink sharing that pointer therefore names this one as its parent, and skipping this call would
// break the chain as well as the JSON.
void close_line(session& s, sink& k, const std::string& uuid, std::int64_t rel) {
    std::string& d = k.f->data;
    d += ",\"uuid\":\"";
    d += uuid;
    d += "\",\"timestamp\":";
    stamp(s, *k.f, rel);
    d += "}\n";
    *k.parent = uuid;
}

// A user line whose content is already JSON (a string or a list); `extra` is
// appended after the message, starting with a comma.
void user_line(session& s, sink& k, std::string_view content_json, std::string_view extra) {
    // `content_json` is copied as it stands, so a plain string must arrive with its quotes and
    // escapes; user_text does that for raw text.
    std::string uuid = open_line(s, k);
    std::string& d = k.f->data;
    d += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":";
    d += content_json;
    // Closes the message only. What `extra` holds thus becomes members of the line itself, beside
    // the message and not inside it.
    d += '}';
    d += extra;
    close_line(s, k, uuid, s.clock);
}

void user_text(session& s, sink& k, std::string_view text, std::string_view extra) {
    std::string c;
    quoted(c, text);
    user_line(s, k, c, extra);
}

// Ids and input counts are drawn once here and stay fixed for the whole response. The output count
// is not set: assistant_line adds to it with each line it writes.
response new_response(session& s) {
    response r;
    r.msg_id = "msg_01";
    append_b62(r.msg_id, s.r, 22);
    r.req_id = "req_011C";
    append_b62(r.req_id, s.r, 20);
    r.input = s.r.range(1, 12);
    r.cache_write = s.r.range(0, 30000);
    r.cache_read = s.r.range(10000, 180000);
    return r;
}

// One assistant line holding one block (s.block); one response is spread
// over several such lines that share its ids, and a line is sometimes written
// again as the response streams, its output grown.
void assistant_line(session& s, sink& k, response& resp, std::string_view stop) {
    // The copies share the same block, ids and clock value, as nothing here ticks between them.
    std::int64_t copies = s.r.chance(1200) ? s.r.range(2, 5) : 1;
    for (std::int64_t n = 0; n < copies; ++n) {
        // The count grows in the caller's response, across copies and across later blocks of the
        // same response. Draws of 100 and then 250 are written as 100 and 350.
        resp.output += s.r.range(1, 600);
        // Each copy gets a uuid of its own and has the copy before it as parent. Only the message
        // and request ids show that they belong to one response.
        std::string uuid = open_line(s, k);
        std::string& d = k.f->data;
        d += ",\"message\":{\"model\":\"";
        d += s.model;
        d += "\",\"id\":\"";
        d += resp.msg_id;
        d += "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[";
        // The block must have been built just before by text_block, thinking_block or tool_use, as
        // each of them overwrites s.block.
        d += s.block;
        d += "],\"stop_reason\":";
        // Only the last copy carries the stop reason. `stop` is raw JSON, so a caller passes the
        // word with its quotes, or null.
        d += n + 1 == copies ? stop : std::string_view("null");
        d += ",\"stop_sequence\":null,\"usage\":{\"input_tokens\":";
        append_int(d, resp.input);
        d += ",\"cache_creation_input_tokens\":";
        append_int(d, resp.cache_write);
        d += ",\"cache_read_input_tokens\":";
        append_int(d, resp.cache_read);
        d += ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":";
        // The two parts add up to cache_write whatever the rounding: 1003 gives 1003 / 8 = 125 for
        // the one-hour part and 1003 - 125 = 878 for this one.
        append_int(d, resp.cache_write - resp.cache_write / 8);
        d += ",\"ephemeral_1h_input_tokens\":";
        append_int(d, resp.cache_write / 8);
        d += "},\"output_tokens\":";
        append_int(d, resp.output);
        d += ",\"service_tier\":\"standard\"}},\"requestId\":\"";
        d += resp.req_id;
        d += "\",\"type\":\"assistant\"";
        close_line(s, k, uuid, s.clock);
    }
}

// Written without open_line and close_line, so it has no uuid and leaves the parent alone: the
// message after it links to the message before it.
void pr_link_line(session& s, sink& k) {
    std::string& d = k.f->data;
    d += "{\"type\":\"pr-link\",\"sessionId\":\"";
    d += s.id;
    // Drawn once, as the number member and the end of the URL must agree.
    std::int64_t number = s.r.range(1, 4000);
    d += "\",\"prNumber\":";
    append_int(d, number);
    const std::string repo = "ostrane/" + (s.slug.empty() ? std::string("outil") : s.slug);
    d += ",\"prUrl\":\"https://git.example/" + repo + "/pull/";
    append_int(d, number);
    d += "\",\"prRepository\":\"" + repo + "\",\"timestamp\":";
    stamp(s, *k.f, s.clock);
    d += "}\n";
}

// Replaces s.block. Under 120 characters a fixed sentence is used and `chars` plays no further
// part; from 120 on, the filler runs to at least that length.
void text_block(session& s, std::int64_t chars) {
    s.block = "{\"type\":\"text\",\"text\":\"";
    if (chars < 120) {
        s.block += s.r.chance(5000) ? "Je regarde le fichier." : "Let me check the tests first.";
    } else {
        // Filler comes out already escaped, so it can go straight between the quotes; escaping it
        // again would double its backslashes.
        append_filler(s.block, s.r, chars, false);
    }
    s.block += "\"}";
}

void thinking_block(session& s) {
    s.block = "{\"type\":\"thinking\",\"thinking\":\"";
    append_filler(s.block, s.r, s.r.range(60, 1200), false);
    s.block += "\",\"signature\":\"";
    // The signature is random characters with no tie to the text above it.
    append_b64(s.block, s.r, s.r.range(200, 700));
    s.block += "\"}";
}

namespace {

// Progress lines (2.1 sessions) and hook attachments (later ones).
void hook_line(session& s, std::string_view event, std::string_view tool, const std::string& tool_use_id) {
    // The sink shares s.parent, so a hook line takes its place in the main chain and the next
    // message has it as parent.
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    // The colon appears only when there is a tool: an event PreToolUse with tool Bash gives
    // PreToolUse:Bash, and without a tool the event stands alone.
    std::string hook_name = std::string(event) + (tool.empty() ? "" : ":") + std::string(tool);
    // hooks() lets nothing older than v21 through, so the other branch serves v21 alone.
    if (s.st == style::v22) {
        d += ",\"type\":\"attachment\",\"attachment\":{\"type\":\"hook_success\",\"hookName\":";
        quoted(d, hook_name);
        d += ",\"toolUseID\":\"";
        d += tool_use_id;
        d += "\",\"hookEvent\":\"";
        d += event;
        d += "\",\"content\":\"\",\"stdout\":\"\",\"stderr\":\"\",\"exitCode\":0,\"command\":";
        quoted(d, s.hook_cmd);
        d += ",\"durationMs\":";
        append_int(d, s.r.range(8, 900));
        d += '}';
    } else {
        d += ",\"type\":\"progress\",\"data\":{\"type\":\"hook_progress\",\"hookEvent\":\"";
        d += event;
        d += "\",\"hookName\":";
        quoted(d, hook_name);
        d += ",\"command\":";
        quoted(d, s.hook_cmd);
        d += "},\"parentToolUseID\":\"";
        d += tool_use_id;
        d += "\",\"toolUseID\":\"";
        d += tool_use_id;
        d += '"';
    }
    close_line(s, k, uuid, s.clock);
}

}  // namespace

// For v21, `n` is the number of lines to write; for v22 it is ignored and redrawn as 0 or 1. Older
// sessions return before any draw or tick, so their clock does not move.
void hooks(session& s, std::string_view event, std::string_view tool, const std::string& id, int n) {
    if (s.st < style::v21) return;
    // Later versions record only the hooks that printed something.
    if (s.st == style::v22) n = s.r.chance(1000) ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        tick(s, 5, 250);
        hook_line(s, event, tool, id);
    }
}

// The clock is not advanced here: the caller must have moved it to the moment `seconds` stands
// for.
void bash_progress(session& s, const std::string& tool_use_id, int seconds) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"progress\",\"data\":{\"type\":\"bash_progress\",\"output\":\"";
    append_filler(d, s.r, s.r.range(10, 60), false);
    d += "\",\"fullOutput\":\"";
    // The upper bound grows with the elapsed time, so later reports can show more output: at 30
    // seconds it is 80 + 300 = 380.
    append_filler(d, s.r, s.r.range(20, 80 + 10 * seconds), false);
    d += "\",\"elapsedTimeSeconds\":";
    append_int(d, seconds);
    d += ",\"totalLines\":";
    append_int(d, s.r.range(1, 400));
    d += ",\"timeoutMs\":120000},\"toolUseID\":\"bash-progress-";
    // Each report has its own id made from the seconds, such as bash-progress-30, while the parent
    // id ties it to the call.
    append_int(d, seconds);
    d += "\",\"parentToolUseID\":\"";
    d += tool_use_id;
    d += '"';
    close_line(s, k, uuid, s.clock);
}

// Wraps a sub-agent's message in a line of the main chain. `prompt_json` must be a complete JSON
// string with its quotes, since it is inserted raw, once or twice.
void agent_progress(session& s, const std::string& tool_use_id, const std::string& agent_id, nested what,
                    const std::string& prompt_json) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"progress\",\"data\":{\"message\":{\"type\":";
    if (what == nested::prompt) {
        d += "\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":";
        d += prompt_json;
        d += "}]}";
    } else if (what == nested::result) {
        d += "\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_01";
        // The id and the text are drawn afresh here, not taken from the line in the sub-agent's
        // own file.
        append_b62(d, s.r, 22);
        d += "\",\"type\":\"tool_result\",\"content\":\"";
        append_filler(d, s.r, draw(s.r, k_sub_result_sizes), false);
        d += "\"}]}";
    } else {
        d += "\"assistant\",\"message\":{\"model\":\"";
        d += s.model;
        d += "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[";
        // Reads the block that assistant_line has just written, so this must run before another
        // block is built.
        d += s.block;
        d += "]}";
    }
    d += ",\"uuid\":\"";
    // The inner message has its own uuid and time, but only the outer uuid enters the parent
    // chain. Such a line thus adds two time slots.
    d += make_uuid(s.r);
    d += "\",\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += "},\"normalizedMessages\":[],\"type\":\"agent_progress\",\"prompt\":";
    d += prompt_json;
    d += ",\"agentId\":\"";
    d += agent_id;
    d += "\"},\"toolUseID\":\"agent_";
    d += tool_use_id;
    d += "\",\"parentToolUseID\":\"";
    d += tool_use_id;
    d += '"';
    close_line(s, k, uuid, s.clock);
}

void system_line(session& s, std::string_view subtype, std::string_view body) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"system\",\"subtype\":\"";
    d += subtype;
    d += '"';
    // `body` is either empty or a run of members starting with a comma, because the subtype before
    // it ends without one.
    d += body;
    d += ",\"isMeta\":false,\"level\":\"suggestion\"";
    close_line(s, k, uuid, s.clock);
}

void snapshot_line(session& s, bool update, const std::string& file_json) {
    std::string& d = s.main.data;
    std::string id = make_uuid(s.r);
    d += "{\"type\":\"file-history-snapshot\",\"messageId\":\"";
    d += id;
    d += "\",\"snapshot\":{\"messageId\":\"";
    d += id;
    d += "\",\"trackedFileBackups\":{";
    // Without an update the map of tracked files stays an empty object, and `file_json` is not
    // used.
    if (update) {
        d += '"';
        // The path becomes a JSON key without escaping, so it must come in already escaped and
        // without quotes.
        d += file_json;
        d += "\":{\"backupFileName\":\"";
        d += make_hex(s.r, 16);
        d += "@v";
        append_int(d, s.r.range(1, 6));
        d += "\",\"version\":1,\"backupTime\":";
        // This slot comes before the snapshot's own, which keeps slots in the order of their
        // offsets. Each call to stamp may shift its time back on its own, so the two can differ
        // slightly.
        stamp(s, s.main, s.clock);
        d += '}';
    }
    d += "},\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += update ? "},\"isSnapshotUpdate\":true}\n" : "},\"isSnapshotUpdate\":false}\n";
}


}  // namespace tavelin::bench::gen
