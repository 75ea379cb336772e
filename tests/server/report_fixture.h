// Day reports built by hand for the server tests, with the fields and the
// order of the ones the program assembles.
#pragma once

#include <string>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"

namespace tavelin::testing_support {

inline json report_task(const std::string& title, long long minutes, json tools = json::object()) {
    return {
        {"folder", "Acme"},
        {"cwds", json::array()},
        {"source", "Claude Code"},
        {"start", "09:00"},
        {"end", "10:00"},
        {"duration_min", minutes},
        {"n_requests", 2},
        {"title", title},
        {"summary", "2 requêtes sur Claude Code. Première demande : « " + title + " »"},
        {"content", "digest of " + title},
        {"category", ""},
        {"requests", json::array({{{"t", "09:00"}, {"text", title}}, {{"t", "09:30"}, {"text", "suite"}}})},
        {"status", ""},
        {"aligned", true},
        {"tools", tools.empty() ? json{{"skills", json::array()}, {"agents", false}, {"mcp", json::array()},
                                       {"team_skills", json::array()}}
                                : tools},
        {"usage", {{"responses", 3}, {"input_tokens", 120}, {"output_tokens", 900}, {"cache_creation_input_tokens", 0},
                   {"cache_read_input_tokens", 4000}, {"web_search_requests", 0}, {"cost_usd", 0.0246}}},
        {"output", {{"lines_added", 12}, {"lines_removed", 3}, {"files_changed", 2}, {"commits", 1},
                    {"pull_requests", json::array({"https://git.example/acme/site/pull/7"})}}},
    };
}

inline json day_report(const std::string& day, long long active, json tasks) {
    return {
        {"period_end", day},
        {"collaborator", "Léa Martin"},
        {"total_sessions", tasks.size()},
        {"total_requests", 2 * tasks.size()},
        {"total_active_minutes", active},
        {"min_minutes", 120},
        {"alert", active < 120},
        {"sessions", std::move(tasks)},
        {"aligned_minutes", active},
        {"n_done", 0},
        {"n_abandoned", 0},
        {"relevance_score", nullptr},
        {"scores", json::object()},
        {"verdict", ""},
        {"synthesis", json::array()},
        {"advice", json::array()},
        {"strength", ""},
        {"tooling_score", nullptr},
        {"habit", ""},
        {"team_skills", json::array()},
        {"deliverables", nullptr},
        {"usage", {{"responses", 3}, {"input_tokens", 120}, {"output_tokens", 900},
                   {"cache_creation_input_tokens", 0}, {"cache_read_input_tokens", 4000}, {"web_search_requests", 0},
                   {"cost_usd", 0.0246}, {"unpriced_models", json::array()},
                   {"models", json::array({{{"model", "claude-sonnet-4-5"}, {"responses", 3}, {"input_tokens", 120},
                                            {"output_tokens", 900}, {"cache_creation_input_tokens", 0},
                                            {"cache_read_input_tokens", 4000}, {"web_search_requests", 0},
                                            {"cost_usd", 0.0246}}})}}},
        {"output", {{"lines_added", 12}, {"lines_removed", 3}, {"files_changed", 2}, {"commits", 1},
                    {"pull_requests", json::array({"https://git.example/acme/site/pull/7"})}}},
    };
}

// A log callback that keeps the lines.
struct log_lines {
    std::vector<std::string> lines;
    common::log_fn fn() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

inline std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
}

}  // namespace tavelin::testing_support
