#include "transcripts/reader.h"

#include <algorithm>
#include <array>
#include <memory>

#include "common/text.h"
#include "common/text_case.h"
#include "transcripts/activity.h"
#include "transcripts/attribution.h"
#include "transcripts/line_fields.h"
#include "transcripts/line_source.h"
#include "transcripts/secrets.h"
#include "transcripts/timestamps.h"
#include "transcripts/tooling.h"

namespace tavelin::transcripts {

namespace {

// Beginnings that mark a user line as injected by the tool, not typed.
constexpr std::array<std::string_view, 16> SKIP_PREFIXES = {
    "<command-name>", "<command-message>", "<command-args>", "<local-command", "<system-reminder",
    "<bash-",         "<user-prompt-submit", "<output",      "<-",             "<scheduled-task",
    "caveat:",        "[request interrupted", "[la requete", "donotreply",     "return exactly",
    "<task-notification"};

constexpr std::size_t DIGEST_REQUEST_CHARS = 280;
constexpr std::size_t DIGEST_ANSWER_CHARS = 900;
constexpr std::size_t DIGEST_CHARS = 1600;
constexpr std::size_t GENUINE_HEAD_CHARS = 60;
// Requests kept per day: every request counts, but only the earliest ones can
// show in the records and the digest (each digest line takes at least four
// characters of its 1600), so the rest need not be held.
constexpr std::size_t REQUESTS_HELD = 600;

std::optional<std::string_view> text_of(const line_fields& f) {
    if (f.content == line_fields::content_kind::string) return std::string_view(f.content_string);
    if (f.content == line_fields::content_kind::list && !f.has_tool_result && f.has_text_block)
        return std::string_view(f.text_blocks);
    return std::nullopt;
}

bool blank(std::string_view s) { return common::trim(s).empty(); }

struct held_request {
    common::date_time at;
    std::uint64_t seq;
    std::string digest_text;  // trimmed text as typed, first 280 characters
    std::string clean_text;   // cleaned text, first 1500 characters
};

bool request_before(const held_request& a, const held_request& b) {
    auto ka = common::order_key(a.at), kb = common::order_key(b.at);
    return ka != kb ? ka < kb : a.seq < b.seq;
}

struct day_state {
    common::civil_day day;
    activity_spans activity;
    std::vector<held_request> requests;
    std::int64_t n_requests = 0;
    std::string answers;  // the tail of the answer texts joined with "\n"
    bool has_answer = false;
    day_tooling tools;
    std::size_t secrets_masked = 0;
    std::string masked;  // the text at hand, its secrets masked
};

// A text taken from the transcript, its secrets masked before anything reads it.
std::string_view masked_text(day_state& st, std::string_view text) {
    st.masked.assign(text);
    st.secrets_masked += mask_secrets(st.masked);
    return st.masked;
}

void add_request(day_state& st, const common::date_time& at, std::uint64_t seq, std::string_view typed) {
    std::string_view trimmed = common::trim(masked_text(st, typed));
    ++st.n_requests;
    std::string clean = _clean_req_text(trimmed);
    st.requests.push_back({at, seq, std::string(common::cp_head(trimmed, DIGEST_REQUEST_CHARS)),
                           std::string(common::cp_head(clean, REQUEST_TEXT_CHARS))});
    if (st.requests.size() >= 2 * REQUESTS_HELD) {
        std::stable_sort(st.requests.begin(), st.requests.end(), request_before);
        st.requests.resize(REQUESTS_HELD);
    }
}

void add_answer(day_state& st, std::string_view text) {
    if (st.has_answer) st.answers.push_back('\n');
    st.answers.append(masked_text(st, text));
    st.has_answer = true;
    if (st.answers.size() > 16 * DIGEST_ANSWER_CHARS) st.answers = std::string(common::cp_tail(st.answers, DIGEST_ANSWER_CHARS));
}

void take_line(day_state& st, const line_fields& f, const common::date_time& at, std::uint64_t seq) {
    // f's texts are valid UTF-8 here (repair_texts).
    st.activity.add(at);
    try {
        _scan_tooling(f, st.tools);
    } catch (...) {
        // A line that breaks the scan loses only the rest of its own scan.
    }
    // A compaction summary is written by the tool, as a meta line is: activity, not a request.
    if (f.type == "user" && !f.sidechain && !f.meta && !f.compact_summary && f.role_user) {
        auto text = text_of(f);
        if (!text) return;
        // What the editor put before the typed words is not part of the request.
        std::string typed;
        if (text->find("<ide_") != std::string_view::npos) {
            typed = strip_editor_context(*text);
            text = typed;
        }
        if (is_genuine_prompt(text)) add_request(st, at, seq, *text);
    } else if (f.type == "assistant") {
        auto text = text_of(f);
        if (text && !blank(*text)) add_answer(st, common::trim(*text));
    }
}

std::optional<file_summary> summarize(day_state& st, std::string_view source, const std::string& cwd,
                                      const common::zone_ptr&) {
    if (st.activity.empty() || st.n_requests == 0) return std::nullopt;
    std::stable_sort(st.requests.begin(), st.requests.end(), request_before);
    file_summary s;
    s.source = std::string(source);
    s.cwd = cwd;
    s.folder = work_folder(cwd);
    s.start_dt = st.activity.first();
    s.end_dt = st.activity.last();
    s.intervals = st.activity.intervals();
    std::int64_t active_us = 0;
    for (const auto& [a, b] : s.intervals) active_us += common::order_key(b) - common::order_key(a);
    s.duration_min =
        std::max<std::int64_t>(MIN_TASK_MIN, (active_us + common::k_us_per_minute - 1) / common::k_us_per_minute);
    s.n_requests = st.n_requests;
    s.first_prompt = std::string(common::cp_head(st.requests.front().clean_text, PROMPT_PREVIEW_CHARS));
    std::string digest = "DEMANDES:\n";
    for (std::size_t k = 0; k < st.requests.size(); ++k) {
        if (k) digest += "\n";
        digest += "\u2022 " + st.requests[k].digest_text;
        if (digest.size() > 4 * DIGEST_CHARS) break;  // past the cut, whatever comes next
    }
    if (st.has_answer) digest += "\n\nEXTRAIT DES REPONSES:\n" + std::string(common::cp_tail(st.answers, DIGEST_ANSWER_CHARS));
    s.all_text = std::string(common::cp_head(digest, DIGEST_CHARS));
    for (std::size_t k = 0; k < st.requests.size() && k < MAX_REQUESTS; ++k) {
        json r = json::object();
        r["t"] = hm(st.requests[k].at);
        r["text"] = st.requests[k].clean_text;
        s.requests.push_back(std::move(r));
    }
    s.tools = tools_record(st.tools);
    s.secrets_masked = st.secrets_masked;
    return s;
}

}  // namespace

std::optional<std::string> extract_text(const json& content) {
    json line = json::object();
    line["message"] = json::object({{"content", content}});
    line_fields f;
    fields_from_document(line, f);
    auto text = text_of(f);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string strip_editor_context(std::string_view text) {
    constexpr std::string_view open = "<ide_";
    std::string out;
    std::size_t pos = 0;  // what is copied up to
    std::size_t from = 0;  // where the next opening tag is looked for
    while ((from = text.find(open, from)) != std::string_view::npos) {
        std::size_t j = from + open.size();
        while (j < text.size() && ((text[j] >= 'a' && text[j] <= 'z') || text[j] == '_')) ++j;
        if (j == from + open.size() || j >= text.size() || text[j] != '>') {
            from = j;
            continue;
        }
        std::string close = "</";
        close.append(text.substr(from + 1, j - from - 1)).push_back('>');
        std::size_t end = text.find(close, j + 1);
        if (end == std::string_view::npos) {
            // An opening tag without its closing tag stays as it is.
            from = j + 1;
            continue;
        }
        out.append(text.substr(pos, from - pos));
        pos = from = end + close.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string _clean_req_text(std::string_view text) {
    constexpr std::string_view open = "<uploaded_files>";
    constexpr std::string_view close = "</uploaded_files>";
    std::string s;
    std::size_t pos = 0;
    while (true) {
        std::size_t a = text.find(open, pos);
        std::size_t b = a == std::string_view::npos ? a : text.find(close, a + open.size());
        if (b == std::string_view::npos) break;
        s.append(text.substr(pos, a - pos));
        s += "[fichiers joints] ";
        pos = b + close.size();
    }
    s.append(text.substr(pos));
    // Remaining file and attachment tags become a space.
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            std::size_t j = i + 1;
            if (j < s.size() && s[j] == '/') ++j;
            std::size_t name_start = j;
            while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || s[j] == '_')) ++j;
            std::string_view name(s.data() + name_start, j - name_start);
            bool known = name == "file" || name == "file_path" || name == "uploaded_files" ||
                         common::starts_with(name, "attachment");
            if (known && j < s.size() && s[j] == '>') {
                out.push_back(' ');
                i = j + 1;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return common::collapse_spaces(out);
}

bool is_genuine_prompt(std::optional<std::string_view> text) {
    if (!text) return false;
    std::string_view trimmed = common::trim(*text);
    if (trimmed.empty()) return false;
    std::string head = common::to_lower(common::cp_head(trimmed, GENUINE_HEAD_CHARS));
    for (std::string_view p : SKIP_PREFIXES)
        if (common::starts_with(head, p)) return false;
    return true;
}

file_reading read_file(const std::filesystem::path& path, std::string_view source,
                       const std::vector<common::civil_day>& days, const common::zone_ptr& tz) {
    file_reading reading;
    auto& results = reading.summaries;
    results.resize(days.size());
    std::vector<day_state> states(days.size());
    for (std::size_t k = 0; k < days.size(); ++k) states[k].day = days[k];
    // A response may begin the day before and end the day after.
    const std::vector<common::civil_day> window = spend_window(days);

    line_source lines(path, window);
    if (!lines.ok()) return reading;
    std::optional<std::string> retained_cwd;
    line_fields fields;
    std::uint64_t seq = 0;
    while (true) {
        auto status = lines.next(!retained_cwd.has_value(), fields);
        if (status == line_source::status::end) break;
        if (status == line_source::status::failed) return file_reading{std::vector<std::optional<file_summary>>(days.size()), {}};  // a read failing part way yields nothing
        if (status != line_source::status::line) continue;
        if (!retained_cwd && fields.cwd) {
            repair_texts(fields);
            retained_cwd = *fields.cwd;
        }
        if (!fields.timestamp) continue;
        auto at = to_local(parse_ts_text(*fields.timestamp), tz);
        if (!at) continue;
        common::civil_day d = at->day();
        bool asked_day = false;  // the line is on one of `days`, its texts repaired
        for (auto& st : states) {
            if (st.day != d) continue;
            if (!asked_day) repair_texts(fields);
            asked_day = true;
            take_line(st, fields, *at, seq);
        }
        if (std::binary_search(window.begin(), window.end(), d))
            take_spend_line(reading.spend, fields, d, common::order_key(*at), seq, asked_day);
        ++seq;
    }

    std::string cwd = retained_cwd.value_or("");
    if (source == "Cowork") {
        std::string chosen = cowork_cwd(path);
        if (!chosen.empty()) cwd = chosen;
    }
    for (std::size_t k = 0; k < days.size(); ++k) results[k] = summarize(states[k], source, cwd, tz);
    finish_spend(reading.spend);
    return reading;
}

std::vector<std::optional<file_summary>> process_file_days(const std::filesystem::path& path, std::string_view source,
                                                           const std::vector<common::civil_day>& days,
                                                           const common::zone_ptr& tz) {
    return read_file(path, source, days, tz).summaries;
}

std::optional<file_summary> process_file(const std::filesystem::path& path, std::string_view source,
                                         common::civil_day day, const common::zone_ptr& tz) {
    return process_file_days(path, source, {day}, tz).front();
}

}  // namespace tavelin::transcripts
