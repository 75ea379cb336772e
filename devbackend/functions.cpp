/*
 * Answers the backend's named functions: find_function maps a name to a handler, which checks the
 * request, works on the store and builds the JSON answer. Handlers keep no state of their own;
 * what must last goes through the store. Broken contracts throw bad_request, while some expected
 * refusals, such as an unknown challenge, come back as an answer with "ok" false. Pushing files
 * takes two calls, "manifest" to learn the fingerprints already held and "push" to send contents.
 */
#include "functions.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/base64.h"
#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"
#include "common/time.h"
#include "digests.h"
#include "evaluation.h"
#include "request_fields.h"
#include "secret_scan.h"

namespace tavelin::devbackend {

namespace {

using common::member;
using common::text_of;
using common::truthy;

// A relative "/"-separated path that stays below its root.
bool safe_relative_path(const std::string& path) {
    // Backslashes and colons are refused because Windows reads them as separators and drive marks,
    // so a path harmless here could leave its root there.
    if (path.empty() || path.front() == '/' || common::contains(path, "\\") || common::contains(path, ":"))
        return false;
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is seen: for "a/" the second round
    // starts at 2, finds an empty piece and refuses the path. "a//b" fails in the same way.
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
        // Without a collaborator name, the part before "@" is cut at its first dot and
        // title-cased. A text without "@" or dot is taken whole, since substr accepts npos as a
        // length.
        name = email.substr(0, email.find('@'));
        name = name.substr(0, name.find('.'));
        name = common::title_case(name);
    }
    // The unsigned cast keeps the bytes of accented UTF-8 letters, which a signed char would make
    // negative and drop as control characters. Trailing dots and spaces go as well, and a name
    // left empty becomes "Moi".
    std::string clean;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos)
            clean.push_back(c);
    while (!clean.empty() && (clean.back() == '.' || clean.back() == ' ')) clean.pop_back();
    return clean.empty() ? "Moi" : clean;
}

// Gives summarize the signature of function_fn, so that it fits in the function table although it
// needs no store.
json summarize_wrapper(store&, const json& request) { return summarize(request); }

}  // namespace

// Stores the whole request as the report of that person and day; sending the same day again
// replaces it. No mail leaves from here: the "email" member only tells who would have received
// one.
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

// The default stands when the setting is absent or does not parse as a whole number.
json get_settings(store& db, const json&) {
    long long minutes = DEFAULT_OBJECTIVE;
    if (auto v = db.setting("objective_minutes"))
        if (auto n = common::parse_int(*v)) minutes = *n;
    return {{"ok", true}, {"objective_minutes", minutes}};
}

// "folder" is the target of the person's latest push on whatever day, or null before a first push,
// whereas "items" holds only the pushes of the requested day.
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
    // Clamped to 1 to 366, so that 0 or a negative limit still asks for one day; SQLite would read
    // a negative LIMIT as no limit.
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
        // With client "Demo" and challenge 1 the base is "Demo/challenge-1"; the person's folder
        // and CONSIGNES.md both sit directly below it.
        std::string base = c["client"].get<std::string>() + "/challenge-" + std::to_string(c["challenge"].get<long long>());
        listed.push_back({{"client", c["client"]}, {"challenge", c["challenge"]}, {"title", c["title"]}});
        folders.push_back(base + "/" + person);
        files[base + "/CONSIGNES.md"] = c["instructions"];
    }
    json answer = {{"ok", true}, {"challenges", listed}};
    // The folders and instructions are sent only on demand; the plain listing leaves them out.
    if (truthy(member(request, "with_work"))) answer["work"] = {{"folders", folders}, {"files", files}};
    return answer;
}

json push_deliverables(store& db, const json& request) {
    require_object(request);
    std::string collaborator = required_text(request, "collaborator");
    std::string client = text_member(request, "client_hint");
    long long challenge = number_member(request, "challenge", 0);
    std::string action = text_member(request, "action");
    // The client becomes the first piece of the target path, so a "/" in it would add a level.
    // Challenges run from 1 to 9.
    if (client.empty() || common::contains(client, "/") || challenge < 1 || challenge > 9)
        return {{"ok", false}, {"error", "challenge inconnu"}};
    std::string target = target_name(client, challenge, collaborator);

    // Maps each stored path to its fingerprint, so that the caller can tell which files changed.
    // Nothing is written by this action.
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
    // The batch is decoded and scanned in full before the first put_file. Storing inside this loop
    // would leave earlier files behind when a later one holds a secret.
    std::vector<decoded> batch;
    json rejected = json::array();
    for (const json& f : files) {
        std::string path = text_member(f, "path");
        const json& b64 = member(f, "b64");
        auto bytes = b64.is_string() ? common::base64_decode(b64.get<std::string>()) : std::nullopt;
        // A refused path or undecodable content drops that file alone: it is listed under
        // "rejected" and the others go on.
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
        // The fingerprint is computed here from the decoded bytes, not taken from the request.
        // Each put_file commits on its own.
        db.put_file(collaborator, client, challenge, f.path, blob_sha(f.bytes), f.bytes);
        pushed.push_back(f.path);
    }
    json answer = {{"ok", true}, {"bloque", false}, {"target", target}, {"pushed", pushed}};
    if (!rejected.empty()) answer["rejected"] = rejected;
    return answer;
}

// The table is built on the first call and only read afterwards. An unknown name gives nullptr,
// which the caller has to test before calling.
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
