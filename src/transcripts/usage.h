// What the days cost and produced, read from the lines the reader walks:
// each model response once (a response is written as several lines as it
// streams, and a resumed session copies earlier lines into another file),
// each tool result once, and the pull requests opened.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/time.h"
#include "transcripts/line_fields.h"

namespace tavelin::transcripts {

inline constexpr std::size_t MAX_PULL_REQUESTS = 20;
inline constexpr std::size_t PR_URL_CHARS = 500;

// A line's place among the day's lines: its instant, then its file (by path,
// in byte order: set when the files are put together), then its place in the
// file.
struct line_place {
    std::int64_t at = 0;
    std::uint32_t file = 0;
    std::uint64_t seq = 0;
    auto operator<=>(const line_place&) const = default;
};

// A response's or a result's key (message id and request id, tool use id or
// uuid), kept as a 128-bit digest of its text: a day holds tens of thousands
// of them, and two different texts share a digest with a chance of 2^-128.
// A line without a key is a response or result of its own (`keyed` false).
struct spend_key {
    std::uint64_t a = 0, b = 0;
    bool keyed = false;
    auto operator<=>(const spend_key&) const = default;
};
spend_key key_of_text(std::string_view first, std::string_view second = {});

// One response's lines of one local day in one file: its first line, and its
// best line (the most output, the earliest on a tie) with what that says.
struct response_seen {
    spend_key key;
    common::civil_day day;
    line_place first, best;
    usage_figures figures;
    std::uint32_t model = 0;  // in file_spend::models
};

// One tool result's first line of one local day in one file, and what it made.
struct result_seen {
    spend_key key;
    common::civil_day day;
    line_place first;
    std::int64_t added = 0, removed = 0;
    std::uint32_t file_path = 0;  // in file_spend::texts, 0 for none
    std::vector<std::string> commits;
};

struct pull_request_seen {
    common::civil_day day;
    std::string url;
};

// What one file holds for the days around the days asked for. Each keyed
// response and result has one entry a day once the file is read (finish_spend).
struct file_spend {
    std::vector<response_seen> responses;
    std::vector<result_seen> results;
    std::vector<pull_request_seen> pull_requests;
    std::vector<std::string> models;              // model texts, as met
    std::vector<std::string> texts = {""};         // changed files' paths, as met
};

// The days whose lines tell about `days`: each, the one before and the one after.
std::vector<common::civil_day> spend_window(const std::vector<common::civil_day>& days);

// Takes what a line of local day `day` says.
void take_spend_line(file_spend& spend, line_fields& f, common::civil_day day, std::int64_t at, std::uint64_t seq,
                     bool report_day);
// Puts together the entries of the same key and day, once the file is read.
void finish_spend(file_spend& spend);

// What a set of files cost and produced on a day.
struct usage_totals {
    std::int64_t responses = 0, input = 0, output = 0, cache_write = 0, cache_read = 0, web_search = 0;
    std::int64_t cost_nano = 0;  // in 10^-9 dollars, before the one rounding
    bool priced = true;          // whether the model has a price (per model)
};
struct day_spend {
    std::map<std::string, usage_totals> by_model;  // by model text, sorted by bytes
    std::int64_t lines_added = 0, lines_removed = 0;
    std::set<std::string> files, commits, pull_requests;
};

void add_spend(day_spend& into, const day_spend& from);

// What each file and the whole day spent on `day`: each response and result
// counts on the day of its first line over the day and the ones around it,
// for the file of that line. `spends` and `paths` follow the file list.
struct day_split {
    day_spend day;
    std::vector<day_spend> files;
};
day_split split_day(const std::vector<const file_spend*>& spends, const std::vector<std::string>& paths,
                    common::civil_day day);

// The report's records: the day's `usage` (with its models), a task's
// (without), and `output`.
json usage_record(const day_spend& s, bool with_models);
json output_record(const day_spend& s);
// Whether there is anything to say: a response, a line, a file, a commit, a pull request.
bool spend_says_something(const day_spend& s);
// The run log's line for the day.
std::string usage_log_line(const day_spend& s, common::civil_day day);

}  // namespace tavelin::transcripts
