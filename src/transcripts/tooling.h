// The tooling a day's lines show: the skills and slash commands typed or
// called, the connectors used, whether sub-agents ran, and which skills are
// the team's own.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "transcripts/line_fields.h"

namespace tavelin::transcripts {

inline constexpr std::size_t TOOLS_LIST_MAX = 8;

struct day_tooling {
    std::set<std::string> skills;
    std::set<std::string> mcp;
    bool agents = false;
};

// Adds what one line shows to the day's tooling.
void _scan_tooling(const line_fields& f, day_tooling& tools);
// The tooling as a summary carries it: {"skills", "agents", "mcp",
// "team_skills"}, each list sorted and cut to TOOLS_LIST_MAX.
json tools_record(const day_tooling& tools);

bool is_team_skill(std::string_view name);
std::vector<std::string> team_skills_of(const std::vector<std::string>& skills);

}  // namespace tavelin::transcripts
