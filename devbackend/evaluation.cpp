/*
 * Rates a day's tasks with fixed keyword and threshold rules and answers a JSON evaluation with
 * French text. summarize walks the tasks once, labels each through category_of, and gathers
 * minutes per category, a duration list and request lengths. Scores, synthesis, advice and the
 * strength line are derived from those totals, so they have to follow the loop. No state is kept
 * between calls and no clock or random source is read.
 */
#include "evaluation.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/text_case.h"
#include "request_fields.h"

namespace tavelin::devbackend {

namespace {

using common::member;
using common::text_of;

struct category_rule {
    const char* category;
    std::vector<const char*> words;
};

// Order decides: category_of returns the first rule with a hit, so "analyse un script" becomes
// "développement" through "script" and never reaches "analyse". The words are written in lower
// case because the text is lowered before the search, and stems such as "statisti" cover several
// endings.
const std::vector<category_rule>& category_rules() {
    static const std::vector<category_rule> rules = {
        {"développement", {"code", "bug", "fonction", "script", "python", "test", "api", "compil", "sql"}},
        {"rédaction", {"rédige", "rediger", "écri", "mail", "courrier", "article", "texte", "lettre", "compte rendu"}},
        {"analyse", {"analyse", "données", "tableau", "excel", "chiffre", "statisti", "graphique"}},
        {"recherche", {"recherche", "cherche", "trouve", "compare", "veille"}},
    };
    return rules;
}

// Searches the title, the content and the request texts together, joined by spaces so that no word
// forms across two of them. "autre" means that no rule matched; summarize then calls the task
// aligned only if it has a folder.
std::string category_of(const json& task) {
    std::string text = common::to_lower(text_of(member(task, "title")) + " " +
                                        text_of(member(task, "content")));
    const json& requests = member(task, "requests");
    if (requests.is_array())
        for (const json& r : requests) text += " " + common::to_lower(text_of(member(r, "text")));
    for (const auto& rule : category_rules())
        for (const char* word : rule.words)
            if (common::contains(text, word)) return rule.category;
    return "autre";
}

}  // namespace

json summarize(const json& request) {
    require_object(request);
    if (text_member(request, "mode") != "daily") return {{"ai", false}, {"detail", "mode inconnu"}};
    const json& tasks = member(request, "tasks");
    // An empty list has to stop here: the strength line at the end dereferences the largest
    // category, which exists only if at least one task was read.
    if (!tasks.is_array() || tasks.empty()) return {{"ai", false}, {"detail", "aucune tâche à évaluer"}};

    long long active = number_member(request, "active_minutes", 0);
    long long objective = number_member(request, "objective_minutes", DEFAULT_OBJECTIVE);
    const json& tooling = member(request, "tooling_score");
    const json& team = member(request, "team_skills");

    json evaluated = json::array();
    std::map<std::string, long long> minutes_by_category;
    std::vector<std::pair<long long, std::string>> by_duration;
    long long request_chars = 0, request_count = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const json& t = tasks[i];
        long long minutes = number_member(t, "duration_min", 0);
        long long n = number_member(t, "n_requests", 0);
        std::string title(common::trim(text_member(t, "title")));
        std::string folder = text_member(t, "folder");
        std::string source = text_member(t, "source");
        std::string category = category_of(t);
        // Both the request count and the minutes must agree to leave "en_cours": 3 requests in 10
        // min are "abouti", 1 request in 4 min is "abandonne", but 1 request in 12 min or 5
        // requests in 8 min stay "en_cours".
        std::string status = n >= 3 && minutes >= 10 ? "abouti" : (n <= 1 && minutes < 5 ? "abandonne" : "en_cours");
        std::string summary = std::to_string(n) + " requête(s) en " + std::to_string(minutes) + " min sur " +
                              (source.empty() ? "Claude" : source) + (folder.empty() ? "" : " dans " + folder) + ".";
        evaluated.push_back({{"i", i},
                             {"title", title.empty() ? "Tâche " + std::to_string(i + 1) : title},
                             {"summary", summary},
                             {"category", category},
                             {"status", status},
                             {"aligned", !folder.empty() || category != "autre"}});
        // The label, not the task, is the key, so tasks of one category add up for the strength
        // line.
        minutes_by_category[category] += minutes;
        by_duration.emplace_back(minutes, (title.empty() ? "Tâche " + std::to_string(i + 1) : title) + " (" +
                                              std::to_string(minutes) + " min, " + status + ")");
        const json& requests = member(t, "requests");
        if (requests.is_array())
            for (const json& r : requests) {
                // A request whose text is missing or not a string adds no length but is still
                // counted, which lowers the average.
                request_chars += static_cast<long long>(common::cp_length(text_member(r, "text")));
                ++request_count;
            }
    }

    // 40 points plus a quarter of the average request length, capped at 100: an average of 80
    // gives 60, and 240 reaches the cap. Without requests the score is 40, with no division by
    // zero.
    long long formulation = std::min(100LL, 40 + (request_count ? request_chars / request_count : 0) / 4);
    // A missing tooling score counts as 50, and each team skill adds 10: a score of 30 with 3
    // skills gives 60.
    long long mastery = std::min(100LL, (tooling.is_number() ? tooling.get<long long>() : 50) +
                                            10 * static_cast<long long>(team.is_array() ? team.size() : 0));
    // 90 active minutes for an objective of 120 give 75. An objective of zero or less counts as
    // reached, which also avoids the division.
    long long pugnacity = objective > 0 ? std::min(100LL, active * 100 / objective) : 100;
    long long global = (formulation + mastery + pugnacity) / 3;

    // Stable, so tasks of equal length keep their request order and the four kept for the
    // synthesis are always the same.
    std::stable_sort(by_duration.begin(), by_duration.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    json synthesis = json::array();
    for (std::size_t i = 0; i < by_duration.size() && i < 4; ++i) synthesis.push_back(by_duration[i].second);

    json advice = json::array();
    if (!tooling.is_number() || tooling.get<long long>() < 30)
        advice.push_back("Appuyez-vous davantage sur les skills et les agents pour les tâches longues.");
    if (formulation < 60) advice.push_back("Formulez des demandes plus détaillées : contexte, objectif, format attendu.");
    if (active < objective) advice.push_back("Réservez un créneau dédié pour atteindre l'objectif du jour.");
    if (advice.empty()) advice.push_back("Continuez ainsi et partagez vos bonnes pratiques avec l'équipe.");

    // On a tie the first category in the map's key order wins, since max_element keeps the
    // earliest maximum.
    auto best = std::max_element(minutes_by_category.begin(), minutes_by_category.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    std::string verdict = std::string("Journée ") + (global >= 70 ? "solide" : global >= 40 ? "correcte" : "à renforcer") +
                          " : " + std::to_string(tasks.size()) + " tâche(s), " + std::to_string(active) +
                          " min actives pour un objectif de " + std::to_string(objective) + " min.";
    return {{"ai", true},
            {"detail", ""},
            {"tasks", evaluated},
            {"scores", {{"formulation", formulation}, {"mastery", mastery}, {"pugnacity", pugnacity}, {"global", global}}},
            {"verdict", verdict},
            {"synthesis", synthesis},
            {"advice", advice},
            {"strength", "Point fort du jour : " + best->first + "."},
            {"habit", "Relisez la réponse avant de relancer une demande."}};
}

}  // namespace tavelin::devbackend
