#include "transcripts/tooling.h"

#include <build_settings.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "common/text_case.h"

namespace tavelin::transcripts {

namespace {

// Connectors that belong to the desktop application itself.
constexpr std::array<std::string_view, 10> MCP_BUILTIN = {
    "cowork", "plugin", "skills", "plugins", "visualize", "workspace", "session_info", "mcp-registry",
    "scheduled-tasks", "cowork-onboarding"};

// Built-in slash commands, which are not skills.
constexpr std::array<std::string_view, 44> SLASH_BUILTIN = {
    "add-dir", "agents", "bug", "clear", "compact", "config", "connectors", "context", "cost",
    "doctor", "exit", "export", "feedback", "goal", "help", "hooks", "init", "install-github-app",
    "login", "logout", "mcp", "memory", "model", "output-style", "permissions", "plugin", "pr-comments",
    "privacy-settings", "quit", "release-notes", "resume", "review", "rewind", "schedule", "settings",
    "skills", "statusline", "status", "terminal-setup", "todos", "upgrade", "usage", "vim", "workflows"};

constexpr std::size_t COMMAND_NAME_MAX_CHARS = 60;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

const std::string& team_skill_plugin() {
    static const std::string plugin = build::team_skill_plugin;
    return plugin;
}

const std::set<std::string>& team_skill_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        std::string_view all = build::team_skill_names;
        while (!all.empty()) {
            std::size_t semi = all.find(';');
            std::string_view name = all.substr(0, semi);
            if (!name.empty()) out.emplace(name);
            if (semi == std::string_view::npos) break;
            all.remove_prefix(semi + 1);
        }
        return out;
    }();
    return names;
}

std::string_view strip_leading_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    return s;
}

void _add_skill(day_tooling& tools, std::string_view value) {
    std::string_view s = common::trim(strip_leading_slashes(value));
    if (s.empty()) return;
    if (s.find(':') == std::string_view::npos && one_of(SLASH_BUILTIN, common::to_lower(common::first_word(s))))
        return;
    tools.skills.insert(std::string("/").append(s));
}

// Every "<command-name> /name</command-name>" of a typed command.
void add_command_skills(day_tooling& tools, std::string_view content) {
    constexpr std::string_view open = "<command-name>";
    constexpr std::string_view close = "</command-name>";
    std::size_t pos = 0;
    while ((pos = content.find(open, pos)) != std::string_view::npos) {
        std::size_t start = pos + open.size();
        std::size_t lt = content.find('<', start);
        pos = start;
        if (lt == std::string_view::npos) break;
        if (content.substr(lt, close.size()) != close) continue;
        std::string_view run = content.substr(start, lt - start);
        // Leading white space and one "/" are not part of the name.
        std::size_t i = 0;
        while (i < run.size()) {
            std::size_t j = i;
            if (!common::is_space(common::next_cp(run, j))) break;
            i = j;
        }
        std::string_view rest = run.substr(i);
        if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        std::size_t n = common::cp_length(rest);
        if (n > COMMAND_NAME_MAX_CHARS) continue;
        if (n > 0) _add_skill(tools, rest);
        pos = lt + close.size();
    }
}

json sorted_cut(const std::set<std::string>& values) {
    json list = json::array();
    for (const auto& v : values) {
        if (list.size() == TOOLS_LIST_MAX) break;
        list.push_back(v);
    }
    return list;
}

json cut_list(const std::vector<std::string>& values) {
    json list = json::array();
    for (std::size_t k = 0; k < values.size() && k < TOOLS_LIST_MAX; ++k) list.push_back(values[k]);
    return list;
}

}  // namespace

void _scan_tooling(const line_fields& f, day_tooling& tools) {
    if (f.sidechain) tools.agents = true;
    if (f.type == "user" && f.content == line_fields::content_kind::string &&
        f.content_string.find("<command-name>") != std::string::npos)
        add_command_skills(tools, f.content_string);
    if (f.type == "assistant" && f.content == line_fields::content_kind::list) {
        for (const auto& use : f.tool_uses) {
            if (use.name == "Task" || use.name == "Agent") {
                tools.agents = true;
            } else if (use.name == "Skill") {
                if (use.skill) _add_skill(tools, *use.skill);
            } else if (common::starts_with(use.name, "mcp__")) {
                std::string_view rest = std::string_view(use.name).substr(5);
                std::string_view server = rest.substr(0, rest.find("__"));
                if (!server.empty() && !one_of(MCP_BUILTIN, common::to_lower(server)))
                    tools.mcp.insert(std::string(server));
            }
        }
    }
}

json tools_record(const day_tooling& tools) {
    json record = json::object();
    record["skills"] = sorted_cut(tools.skills);
    record["agents"] = tools.agents;
    record["mcp"] = sorted_cut(tools.mcp);
    record["team_skills"] = cut_list(team_skills_of({tools.skills.begin(), tools.skills.end()}));
    return record;
}

bool is_team_skill(std::string_view name) {
    std::string s = common::to_lower(common::trim(strip_leading_slashes(name)));
    if (s.empty()) return false;
    if (common::starts_with(s, team_skill_plugin() + ":")) return true;
    std::size_t colon = s.rfind(':');
    std::string last = colon == std::string::npos ? s : s.substr(colon + 1);
    return team_skill_names().count(last) > 0;
}

std::vector<std::string> team_skills_of(const std::vector<std::string>& skills) {
    std::set<std::string> found;
    for (const auto& s : skills)
        if (is_team_skill(s)) found.insert(s);
    return {found.begin(), found.end()};
}

}  // namespace tavelin::transcripts
