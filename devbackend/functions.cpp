#include "functions.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common/base64.h"
#include "common/text.h"
#include "common/time.h"

namespace tavelin::devbackend {

namespace {

using common::member;
using common::text_of;
using common::truthy;

constexpr long long DEFAULT_OBJECTIVE = 120;

void require_object(const json& request) {
    if (!request.is_object()) throw bad_request("objet JSON attendu");
}

std::string text_member(const json& request, const char* key) {
    const json& v = member(request, key);
    return v.is_string() ? std::string(common::trim(v.get<std::string>())) : std::string();
}

std::string required_text(const json& request, const char* key) {
    std::string v = text_member(request, key);
    if (v.empty()) throw bad_request(std::string("champ manquant : ") + key);
    return v;
}

long long number_member(const json& request, const char* key, long long fallback) {
    const json& v = member(request, key);
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_float()) return static_cast<long long>(v.get<double>());
    return fallback;
}

std::string hex(const unsigned char* bytes, unsigned n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

std::string digest(const EVP_MD* md, const std::string& prefix, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, prefix.data(), prefix.size());
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    EVP_MD_CTX_free(ctx);
    return hex(out, n);
}

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `prefix` at a word start followed by at least `run` letters or digits.
bool has_token(const std::string& content, const std::string& prefix, std::size_t run) {
    for (std::size_t at = content.find(prefix); at != std::string::npos; at = content.find(prefix, at + 1)) {
        if (at > 0 && (is_alnum(content[at - 1]) || content[at - 1] == '_')) continue;
        std::size_t n = 0;
        while (at + prefix.size() + n < content.size() && is_alnum(content[at + prefix.size() + n])) ++n;
        if (n >= run) return true;
    }
    return false;
}

// What the server refuses to store: private keys and the usual API tokens.
bool holds_secret(const std::string& content) {
    return common::contains(content, "PRIVATE KEY-----") || has_token(content, "AKIA", 16) ||
           has_token(content, "ghp_", 36) || has_token(content, "github_pat_", 40) ||
           has_token(content, "xoxb-", 10) || has_token(content, "xoxp-", 10) || has_token(content, "sk-", 32);
}

// A relative "/"-separated path that stays below its root.
bool safe_relative_path(const std::string& path) {
    if (path.empty() || path.front() == '/' || common::contains(path, "\\") || common::contains(path, ":"))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        std::string piece = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// A folder name from a person's name or address: the first name, without the
// characters Windows refuses in names.
std::string first_name(const std::string& collaborator, const std::string& email) {
    std::string name = common::first_word(collaborator);
    if (name.empty()) {
        name = email.substr(0, email.find('@'));
        name = name.substr(0, name.find('.'));
        name = common::title_case(name);
    }
    std::string clean;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos)
            clean.push_back(c);
    while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
    return clean.empty() ? "Moi" : clean;
}

json summarize_wrapper(store&, const json& request) { return summarize(request); }

}  // namespace

std::string blob_sha(const std::string& bytes) {
    return digest(EVP_sha1(), "blob " + std::to_string(bytes.size()) + std::string(1, '\0'), bytes);
}

std::string sha256_hex(const std::string& bytes) { return digest(EVP_sha256(), "", bytes); }

json send_report(store& db, const json& request) {
    require_object(request);
    std::string collaborator = required_text(request, "collaborator");
    std::string day = required_text(request, "report_date");
    if (!common::parse_day(day)) throw bad_request("report_date invalide : " + day);
    // A day without any Claude activity is not stored: on the machine it
    // means that no transcript was found.
    if (number_member(request, "n_tasks", 0) == 0 && number_member(request, "active_minutes", 0) == 0)
        return {{"ok", true}, {"skipped", "aucune activité"}, {"db", false}, {"dbDetail", "rapport vide non enregistré"}};
    db.put_report(collaborator, day, request);
    std::string email = text_member(request, "collaborator_email");
    return {{"ok", true},
            {"db", true},
            {"report_date", day},
            {"email", email.empty() ? "manager seulement (simulé)" : "manager et " + email + " (simulé)"}};
}

json register_install(store& db, const json& request) {
    require_object(request);
    db.add_heartbeat(request);
    return {{"ok", true}};
}

json get_settings(store& db, const json&) {
    long long minutes = DEFAULT_OBJECTIVE;
    if (auto v = db.setting("objective_minutes"))
        if (auto n = common::parse_int(*v)) minutes = *n;
    return {{"ok", true}, {"objective_minutes", minutes}};
}

json get_deliverables(store& db, const json& request) {
    require_object(request);
    std::string collaborator = required_text(request, "collaborator");
    std::string day = required_text(request, "date");
    if (!common::parse_day(day)) throw bad_request("date invalide : " + day);
    auto folder = db.last_target(collaborator);
    return {{"ok", true}, {"folder", folder ? json(*folder) : json()}, {"items", db.pushes_on(collaborator, day)}};
}

json get_trend(store& db, const json& request) {
    require_object(request);
    std::string collaborator = text_member(request, "collaborator");
    long long limit = std::clamp(number_member(request, "limit", 31), 1LL, 366LL);
    return {{"ok", true}, {"days", collaborator.empty() ? json::array() : db.recorded_days(collaborator, limit)}};
}

json get_challenges(store& db, const json& request) {
    require_object(request);
    std::string collaborator = text_member(request, "collaborator");
    std::string email = text_member(request, "email");
    if (collaborator.empty() && email.empty()) return {{"ok", false}, {"error", "collaborateur inconnu"}};
    std::string person = first_name(collaborator, email);
    json listed = json::array();
    json folders = json::array();
    json files = json::object();
    for (const json& c : db.challenges()) {
        std::string base = c["client"].get<std::string>() + "/challenge-" + std::to_string(c["challenge"].get<long long>());
        listed.push_back({{"client", c["client"]}, {"challenge", c["challenge"]}, {"title", c["title"]}});
        folders.push_back(base + "/" + person);
        files[base + "/CONSIGNES.md"] = c["instructions"];
    }
    json answer = {{"ok", true}, {"challenges", listed}};
    if (truthy(member(request, "with_work"))) answer["work"] = {{"folders", folders}, {"files", files}};
    return answer;
}

json push_deliverables(store& db, const json& request) {
    require_object(request);
    std::string collaborator = required_text(request, "collaborator");
    std::string client = text_member(request, "client_hint");
    long long challenge = number_member(request, "challenge", 0);
    std::string action = text_member(request, "action");
    if (client.empty() || common::contains(client, "/") || challenge < 1 || challenge > 9)
        return {{"ok", false}, {"error", "challenge inconnu"}};
    std::string target = target_name(client, challenge, collaborator);

    if (action == "manifest") {
        json existing = json::object();
        for (const auto& [path, sha] : db.existing_files(collaborator, client, challenge)) existing[path] = sha;
        return {{"ok", true}, {"target", target}, {"existing", existing}};
    }
    if (action != "push") throw bad_request("action inconnue : " + action);

    const json& files = member(request, "files");
    if (!files.is_array()) throw bad_request("files : liste attendue");
    struct decoded {
        std::string path, bytes;
    };
    std::vector<decoded> batch;
    json rejected = json::array();
    for (const json& f : files) {
        std::string path = text_member(f, "path");
        const json& b64 = member(f, "b64");
        auto bytes = b64.is_string() ? common::base64_decode(b64.get<std::string>()) : std::nullopt;
        if (!safe_relative_path(path) || !bytes) {
            rejected.push_back(path);
            continue;
        }
        // One secret blocks the whole batch: nothing of it is stored.
        if (holds_secret(*bytes))
            return {{"ok", true}, {"bloque", true}, {"raison", "secret détecté dans " + path}, {"pushed", json::array()}};
        batch.push_back({path, std::move(*bytes)});
    }
    json pushed = json::array();
    for (const auto& f : batch) {
        db.put_file(collaborator, client, challenge, f.path, blob_sha(f.bytes), f.bytes);
        pushed.push_back(f.path);
    }
    json answer = {{"ok", true}, {"bloque", false}, {"target", target}, {"pushed", pushed}};
    if (!rejected.empty()) answer["rejected"] = rejected;
    return answer;
}

namespace {

struct category_rule {
    const char* category;
    std::vector<const char*> words;
};

const std::vector<category_rule>& category_rules() {
    static const std::vector<category_rule> rules = {
        {"développement", {"code", "bug", "fonction", "script", "python", "test", "api", "compil", "sql"}},
        {"rédaction", {"rédige", "rediger", "écri", "mail", "courrier", "article", "texte", "lettre", "compte rendu"}},
        {"analyse", {"analyse", "données", "tableau", "excel", "chiffre", "statisti", "graphique"}},
        {"recherche", {"recherche", "cherche", "trouve", "compare", "veille"}},
    };
    return rules;
}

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
        std::string status = n >= 3 && minutes >= 10 ? "abouti" : (n <= 1 && minutes < 5 ? "abandonne" : "en_cours");
        std::string summary = std::to_string(n) + " requête(s) en " + std::to_string(minutes) + " min sur " +
                              (source.empty() ? "Claude" : source) + (folder.empty() ? "" : " dans " + folder) + ".";
        evaluated.push_back({{"i", i},
                             {"title", title.empty() ? "Tâche " + std::to_string(i + 1) : title},
                             {"summary", summary},
                             {"category", category},
                             {"status", status},
                             {"aligned", !folder.empty() || category != "autre"}});
        minutes_by_category[category] += minutes;
        by_duration.emplace_back(minutes, (title.empty() ? "Tâche " + std::to_string(i + 1) : title) + " (" +
                                              std::to_string(minutes) + " min, " + status + ")");
        const json& requests = member(t, "requests");
        if (requests.is_array())
            for (const json& r : requests) {
                request_chars += static_cast<long long>(common::cp_length(text_member(r, "text")));
                ++request_count;
            }
    }

    long long formulation = std::min(100LL, 40 + (request_count ? request_chars / request_count : 0) / 4);
    long long mastery = std::min(100LL, (tooling.is_number() ? tooling.get<long long>() : 50) +
                                            10 * static_cast<long long>(team.is_array() ? team.size() : 0));
    long long pugnacity = objective > 0 ? std::min(100LL, active * 100 / objective) : 100;
    long long global = (formulation + mastery + pugnacity) / 3;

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

function_fn find_function(const std::string& name) {
    static const std::map<std::string, function_fn> functions = {
        {"send-report", send_report},       {"register-install", register_install},
        {"get-settings", get_settings},     {"get-deliverables", get_deliverables},
        {"summarize", summarize_wrapper},   {"get-trend", get_trend},
        {"get-challenges", get_challenges}, {"push-deliverables", push_deliverables},
    };
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

}  // namespace tavelin::devbackend
