#include "disclosure/sent_page.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "common/convert.h"
#include "common/french_time.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "server/call_record.h"
#include "server/submission.h"
#include "transcripts/day_report.h"
#include "transcripts/discovery.h"
#include "transcripts/prices.h"

namespace tavelin::disclosure {

namespace {

using common::member;
using common::text_of;

// The characters no outside text shows as they are, but the tab and the
// line break, which the page keeps.
bool neutralised(char32_t cp) {
    return cp != '\t' && cp != '\n' && (common::is_control(cp) || common::is_format_mark(cp));
}

// A value of a record as escaped text; "" for null.
std::string shown(const json& value) { return html_text(text_of(value)); }

// "2 h 05 min", "45 min".
std::string minutes_text(const json& value) {
    auto m = common::whole_number(value);
    return m ? common::french_minutes(*m) : shown(value);
}

// "12/03/2025 à 12:00" of a record's local date-time; the text itself when it cannot be read.
std::string when(const json& at) {
    auto t = common::parse_iso(text_of(at));
    return t ? common::french_date_time(*t) : shown(at);
}

std::string clock_of(const json& at) {
    auto t = common::parse_iso(text_of(at));
    return t ? common::format_hm(*t) : shown(at);
}

std::string result_text(const json& record) {
    const std::string r = text_of(member(record, "resultat"));
    if (r == server::RESULT_ACCEPTED) return "accepté par le serveur";
    if (r == server::RESULT_REFUSED) return "refusé par le serveur";
    if (common::starts_with(r, "echec : ")) return "échec : " + html_text(r.substr(8));
    return html_text(r);
}

// What each server function is, for a person.
std::string function_text(const json& record) {
    const std::string f = text_of(member(record, "fonction"));
    const json& content = member(record, "contenu");
    if (f == "send-report") return "envoi du rapport du jour";
    if (f == "register-install") return "signal de présence du poste";
    if (f == "get-settings") return "lecture de l'objectif du jour";
    if (f == "get-trend") return "jours déjà enregistrés par le serveur";
    if (f == "get-deliverables") return "liste des livrables déposés sur GitHub";
    if (f == "summarize") return "évaluation de la journée par l'IA";
    if (f == "get-challenges") return "liste des dossiers de travail";
    if (f == "push-deliverables")
        return text_of(member(content, "action")) == "push" ? "envoi de fichiers de travail"
                                                             : "inventaire des fichiers de travail déjà reçus";
    return html_text(f);
}

// One call on one line: "12:00 — évaluation de la journée par l'IA (summarize) — accepté par le serveur".
std::string call_line(const json& record) {
    return "<li>" + clock_of(member(record, "le")) + " — " + function_text(record) + " <span class=\"fn\">(" +
           shown(member(record, "fonction")) + ")</span> — " + result_text(record) + "</li>\n";
}

std::string size_text(const json& value) {
    auto n = common::whole_number(value);
    if (!n) return shown(value);
    auto with_comma = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", v);
        std::string s = buf;
        for (char& c : s)
            if (c == '.') c = ',';
        return s;
    };
    if (*n < 1024) return std::to_string(*n) + " octets";
    if (*n < 1024 * 1024) return with_comma(*n / 1024.0) + " Ko";
    return with_comma(*n / (1024.0 * 1024.0)) + " Mo";
}

std::string tools_text(const json& tools) {
    std::vector<std::string> parts;
    auto names = [&](const char* key) {
        const json& list = member(tools, key);
        if (!list.is_array()) return;
        for (const json& n : list) parts.push_back(shown(n));
    };
    names("skills");
    if (common::truthy(member(tools, "agents"))) parts.push_back("sous-agents");
    names("mcp");
    if (parts.empty()) return "aucun";
    std::string s;
    for (const auto& p : parts) s += (s.empty() ? "" : ", ") + p;
    return s;
}

// "12 345": a count with its thousands apart.
std::string count_text(const json& value) {
    auto n = common::whole_number(value);
    if (!n) return shown(value);
    std::string digits = std::to_string(*n < 0 ? -*n : *n);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k && (digits.size() - k) % 3 == 0) out += "\u00A0";
        out += digits[k];
    }
    return (*n < 0 ? "-" : "") + out;
}

// "3,45 $ US" of an estimated cost in dollars (micro-dollars rounded half
// up to the cent, as the run log writes it).
std::string dollars_text(const json& value) {
    if (!value.is_number()) return "—";
    const double v = value.get<double>();
    if (!(v >= 0 && v < 1e12)) return shown(value);
    const auto cents = (std::llround(v * 1e6) + 5000) / 10000;
    char hundredths[8];
    std::snprintf(hundredths, sizeof hundredths, "%02lld", static_cast<long long>(cents % 100));
    return count_text(cents / 100) + "," + hundredths + "\u00A0$ US";
}

// "+120 / −30 lignes dans 4 fichier(s) · 2 commit(s) · 1 PR" of an `output` record.
std::string output_text(const json& output) {
    const json& prs = member(output, "pull_requests");
    return "+" + count_text(member(output, "lines_added")) + " / −" + count_text(member(output, "lines_removed")) +
           " lignes dans " + count_text(member(output, "files_changed")) + " fichier(s) · " +
           count_text(member(output, "commits")) + " commit(s) · " + std::to_string(prs.is_array() ? prs.size() : 0) +
           " PR";
}

// The pull requests of an `output` record, as text: the page opens nothing.
void pull_requests(std::string& h, const json& output) {
    const json& prs = member(output, "pull_requests");
    if (!prs.is_array() || prs.empty()) return;
    h += "<ul class=\"pr\">\n";
    for (const json& url : prs) h += "<li class=\"texte\">" + shown(url) + "</li>\n";
    h += "</ul>\n";
}

// What the day cost, model by model, and what it produced.
void spend(std::string& h, const json& p) {
    const json& usage = member(p, "usage");
    const json& output = member(p, "output");
    if (!usage.is_object() && !output.is_object()) return;
    h += "<div class=\"cout\">\n";
    if (usage.is_object())
        h += "<p class=\"chiffres\">Coût estimé : <strong>" + dollars_text(member(usage, "cost_usd")) + "</strong> · " +
             count_text(member(usage, "responses")) + " réponse(s) IA</p>\n";
    const json& models = member(usage, "models");
    if (models.is_array() && !models.empty()) {
        h += "<table class=\"modeles\">\n<tr><th>Modèle</th><th>Réponses</th><th>Entrée</th><th>Sortie</th>"
             "<th>Écriture en cache</th><th>Lecture du cache</th><th>Recherches web</th><th>Coût estimé</th></tr>\n";
        for (const json& m : models) {
            const json& cost = member(m, "cost_usd");
            h += "<tr><td class=\"texte\">" + (text_of(member(m, "model")).empty() ? std::string("(sans nom)") : shown(member(m, "model"))) +
                 "</td><td>" + count_text(member(m, "responses")) + "</td><td>" + count_text(member(m, "input_tokens")) +
                 "</td><td>" + count_text(member(m, "output_tokens")) + "</td><td>" +
                 count_text(member(m, "cache_creation_input_tokens")) + "</td><td>" +
                 count_text(member(m, "cache_read_input_tokens")) + "</td><td>" +
                 count_text(member(m, "web_search_requests")) + "</td><td>" +
                 (cost.is_number() ? dollars_text(cost) : std::string("sans tarif")) + "</td></tr>\n";
        }
        h += "</table>\n";
    }
    if (usage.is_object())
        h += "<p class=\"meta\">Coût : estimation au tarif public de l'API, en dollars US ; un abonnement est facturé "
             "autrement (tarifs publiés le " + std::string(transcripts::PRICES_PUBLISHED) + ")." +
             (common::truthy(member(usage, "unpriced_models")) ? " Les modèles « sans tarif » ne comptent pas dans le coût." : "") +
             "</p>\n";
    if (output.is_object()) {
        h += "<p class=\"chiffres\">Produit : " + output_text(output) + "</p>\n";
        pull_requests(h, output);
    }
    h += "</div>\n";
}

// A list of texts, as a list; nothing when it holds none.
void text_list(std::string& h, const json& list, const char* heading) {
    if (!list.is_array() || list.empty()) return;
    h += "<p class=\"intitule\">" + std::string(heading) + "</p>\n<ul>\n";
    for (const json& item : list) h += "<li class=\"texte\">" + shown(item) + "</li>\n";
    h += "</ul>\n";
}

void evaluation(std::string& h, const json& p) {
    const json& scores = member(p, "scores");
    const bool any = common::truthy(member(p, "verdict")) || common::truthy(member(p, "synthesis")) ||
                     common::truthy(member(p, "advice")) || common::truthy(member(p, "strength")) ||
                     common::truthy(member(p, "habit")) || common::truthy(scores);
    if (!any) return;
    h += "<div class=\"ia\">\n<h4>Évaluation de la journée par l'IA</h4>\n";
    if (common::truthy(member(p, "verdict"))) h += "<p class=\"texte\">" + shown(member(p, "verdict")) + "</p>\n";
    text_list(h, member(p, "synthesis"), "Synthèse");
    text_list(h, member(p, "advice"), "Conseils");
    if (common::truthy(member(p, "strength")))
        h += "<p><span class=\"intitule\">Point fort :</span> <span class=\"texte\">" + shown(member(p, "strength")) + "</span></p>\n";
    if (common::truthy(member(p, "habit")))
        h += "<p><span class=\"intitule\">Habitude :</span> <span class=\"texte\">" + shown(member(p, "habit")) + "</span></p>\n";
    if (scores.is_object() && !scores.empty()) {
        const std::pair<const char*, const char*> names[] = {
            {"formulation", "formulation"}, {"mastery", "maîtrise"}, {"pugnacity", "ténacité"}, {"global", "global"}};
        std::string line;
        for (const auto& [key, label] : names)
            if (scores.contains(key)) line += (line.empty() ? "" : " · ") + std::string(label) + " " + shown(scores[key]) + "/100";
        if (!line.empty()) h += "<p><span class=\"intitule\">Notes :</span> " + line + "</p>\n";
    }
    h += "</div>\n";
}

void task(std::string& h, const json& t) {
    h += "<div class=\"tache\">\n<h4 class=\"texte\">" + shown(member(t, "title")) + "</h4>\n<p class=\"meta\">" +
         shown(member(t, "start")) + "–" + shown(member(t, "end")) + " · " + minutes_text(member(t, "duration_min")) +
         " · " + shown(member(t, "source")) + " · dossier : " +
         (common::truthy(member(t, "folder")) ? "<span class=\"texte\">" + shown(member(t, "folder")) + "</span>" : "—") +
         " · outils : " + tools_text(member(t, "tools")) + "</p>\n";
    if (common::truthy(member(t, "summary"))) h += "<p class=\"texte\">" + shown(member(t, "summary")) + "</p>\n";
    std::string judged;
    if (common::truthy(member(t, "category"))) judged += "catégorie : " + shown(member(t, "category"));
    if (common::truthy(member(t, "status"))) {
        const std::string status = text_of(member(t, "status"));
        const std::string said = status == "abouti" ? "abouti" : status == "en_cours" ? "en cours" : status == "abandonne" ? "abandonné" : html_text(status);
        judged += (judged.empty() ? "" : " · ") + std::string("statut : ") + said;
    }
    if (member(t, "aligned").is_boolean() && !member(t, "aligned").get<bool>())
        judged += (judged.empty() ? "" : " · ") + std::string("hors objectif");
    if (!judged.empty()) h += "<p class=\"meta\">" + judged + "</p>\n";
    const json& usage = member(t, "usage");
    const json& output = member(t, "output");
    // A task that cost and produced nothing says nothing of it.
    const bool spent = common::truthy(member(usage, "responses")) || common::truthy(member(output, "lines_added")) ||
                       common::truthy(member(output, "lines_removed")) || common::truthy(member(output, "files_changed")) ||
                       common::truthy(member(output, "commits")) || common::truthy(member(output, "pull_requests"));
    if (spent) {
        h += "<p class=\"meta produit\">";
        if (output.is_object()) h += "Produit : " + output_text(output);
        if (usage.is_object())
            h += std::string(output.is_object() ? " · " : "") + "coût estimé " + dollars_text(member(usage, "cost_usd")) +
                 " (" + count_text(member(usage, "responses")) + " réponse(s) IA)";
        h += "</p>\n";
        pull_requests(h, output);
    }
    const json& requests = member(t, "requests");
    if (requests.is_array() && !requests.empty()) {
        h += "<ol class=\"demandes\">\n";
        for (const json& r : requests)
            h += "<li><span class=\"heure\">" + shown(member(r, "t")) + "</span> <span class=\"texte\">" +
                 shown(member(r, "text")) + "</span></li>\n";
        h += "</ol>\n";
    }
    if (common::truthy(member(t, "content")))
        h += "<details><summary>Extrait envoyé (demandes et fin des réponses)</summary>\n<p class=\"texte extrait\">" +
             shown(member(t, "content")) + "</p>\n</details>\n";
    h += "</div>\n";
}

// The body of a day: its figures, the evaluation and each task, from a
// payload of send-report.
void report_body(std::string& h, const json& p) {
    h += "<p class=\"chiffres\">Temps actif : <strong>" + minutes_text(member(p, "active_minutes")) +
         "</strong> · objectif : " + minutes_text(member(p, "min_minutes")) + " · " + shown(member(p, "n_tasks")) +
         " tâche(s) · " + shown(member(p, "n_requests")) + " demande(s)</p>\n";
    spend(h, p);
    evaluation(h, p);
    const json& tasks = member(p, "tasks");
    if (tasks.is_array())
        for (const json& t : tasks) task(h, t);
    const json& items = member(member(p, "deliverables"), "items");
    if (items.is_array() && !items.empty())
        h += "<p class=\"meta\">Livrables déposés sur GitHub ce jour-là, transmis avec le rapport : " +
             std::to_string(items.size()) + "</p>\n";
}

struct day_records {
    std::vector<const json*> reports, pushes, others;
};

// What could not be read of a day's file, as the page says it.
std::string unread_text(const server::unread_lines& u) {
    std::string h;
    if (u.unreadable > 0)
        h += "<p class=\"meta\">" + std::to_string(u.unreadable) + " enregistrement(s) illisible(s) ignoré(s)</p>\n";
    for (std::size_t size : u.too_large)
        h += "<p class=\"meta\">(enregistrement de " + std::to_string(size) + " octets, trop grand pour être affiché)</p>\n";
    return h;
}

// Days out of sight are laid out only when scrolled to: 90 full days open at once.
const char* const STYLE = R"(
body{font-family:"Segoe UI",system-ui,sans-serif;color:#1d2a26;background:#f6f7f5;margin:0;line-height:1.45}
main{max-width:62rem;margin:0 auto;padding:1.5rem}
h1{color:#2f5d50;margin:.2rem 0}h2{color:#2f5d50;border-bottom:2px solid #2f5d50;padding-bottom:.2rem;margin-top:2rem}
h3{margin:1.2rem 0 .3rem}h4{margin:.6rem 0 .2rem}
.bref li{margin:.3rem 0}.genere,.meta,.fn{color:#5b6b66;font-size:.92em}
.jour{content-visibility:auto;contain-intrinsic-size:auto 2500px}
.jour,.aujourdhui{background:#fff;border:1px solid #d9dfdc;border-radius:8px;padding:.6rem 1rem;margin:1rem 0}
.aujourdhui{border-color:#c9a227;background:#fffdf3}
.tache{border-top:1px solid #e6eae8;padding-top:.4rem;margin-top:.6rem}
.texte{white-space:pre-wrap;overflow-wrap:anywhere;unicode-bidi:isolate}
.demandes{padding-left:1.4rem}.demandes li{margin:.25rem 0}
.heure{font-variant-numeric:tabular-nums;color:#2f5d50;font-weight:600;margin-right:.4rem}
.ia{background:#eef4f1;border-radius:6px;padding:.3rem .8rem;margin:.5rem 0}
.intitule{font-weight:600}.extrait{font-size:.92em;color:#33413d}
.cout{margin:.4rem 0}.modeles{border-collapse:collapse;font-size:.9em;font-variant-numeric:tabular-nums}
.modeles th,.modeles td{border:1px solid #d9dfdc;padding:.15rem .5rem;text-align:right}
.modeles th:first-child,.modeles td:first-child{text-align:left}.pr{margin:.2rem 0;font-size:.92em}
details summary{cursor:pointer;color:#2f5d50}
)";

}  // namespace

std::string html_text(std::string_view raw) {
    std::string valid;
    if (!common::is_valid_utf8(raw)) {
        valid = common::replace_invalid_utf8(raw);
        raw = valid;
    }
    std::string out;
    out.reserve(raw.size() + raw.size() / 8);
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                case '\r':
                    if (i < raw.size() && raw[i] == '\n') break;  // CR LF is one line break
                    out += '\n';
                    break;
                default:
                    if (neutralised(static_cast<char32_t>(c)))
                        out += "\uFFFD";
                    else
                        out += c;
            }
            continue;
        }
        std::size_t start = i;
        char32_t cp = common::next_cp(raw, i);
        if (common::is_line_separator(cp))
            out += '\n';
        else if (neutralised(cp))
            out += "\uFFFD";
        else
            out.append(raw.substr(start, i - start));
    }
    return out;
}

std::string sent_page(const config::settings& cfg, const std::vector<json>& records, const std::optional<json>& today,
                      const common::date_time& now, const std::map<common::civil_day, server::unread_lines>& unread) {
    // Each record under the day its payload is about; the others under the date of the call.
    std::map<common::civil_day, day_records> days;
    std::map<std::string, std::vector<const json*>> undated;
    for (const json& r : records) {
        auto day = common::parse_day(text_of(member(r, "jour")));
        if (!day) {
            undated[text_of(member(r, "le")).substr(0, 10)].push_back(&r);
            continue;
        }
        const std::string f = text_of(member(r, "fonction"));
        day_records& d = days[*day];
        if (f == "send-report")
            d.reports.push_back(&r);
        else if (f == "push-deliverables" && text_of(member(member(r, "contenu"), "action")) == "push")
            d.pushes.push_back(&r);
        else
            d.others.push_back(&r);
    }
    // What could not be read goes under its file's date: in that day's
    // section when the page has one, else with the other calls of that date.
    for (const auto& [day, u] : unread)
        if (!days.count(day)) undated[common::format_day(day)];

    std::string h;
    h.reserve(64 * 1024);
    h += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Ce que Tavelin envoie</title>\n<style>";
    h += STYLE;
    h += "</style>\n</head>\n<body>\n<main>\n<h1>Ce que Tavelin envoie à votre sujet</h1>\n<p class=\"genere\">Page mise à jour le " +
         when(common::format_iso_local(now)) + ".</p>\n";

    const std::string address = cfg.collaborator_email.empty() ? "votre adresse"
                                                                : "votre adresse (" + html_text(cfg.collaborator_email) + ")";
    h += "<section class=\"bref\">\n<h2>En bref</h2>\n<ul>\n"
         "<li><strong>Ce que Tavelin lit :</strong> les conversations de Claude Code et de Cowork enregistrées sur ce "
         "PC, et les fichiers de vos dossiers de travail, pour les envoyer. Il ne regarde ni l'écran, ni le clavier, ni "
         "les autres programmes, ni les autres fichiers.</li>\n"
         "<li><strong>Ce que Tavelin envoie :</strong> le rapport de la journée (temps actif, tâches, demandes et fin "
         "des réponses, outils utilisés) et les fichiers nouveaux ou modifiés de vos dossiers de travail, sauf ceux qui "
         "ressemblent à des secrets ; cette page donne le contenu de chaque rapport, et le nom et la taille de chaque "
         "fichier.</li>\n"
         "<li><strong>Quand il envoie :</strong> chaque jour à " +
         html_text(config::schedule_time_label()) +
         ", le rapport de la veille (et, s'il y en a, les jours qu'un envoi précédent n'a pas pu transmettre).</li>\n"
         "<li><strong>À qui :</strong> au serveur de l'équipe, qui enregistre le rapport, le fait évaluer par un modèle "
         "d'IA et l'envoie par e-mail à " +
         html_text(cfg.recipient) + " et à " + address + ", et qui garde les fichiers de travail.</li>\n"
         "<li><strong>Ce qui n'est jamais envoyé :</strong> les mots de passe, clés et jetons reconnus dans vos textes, "
         "remplacés par « [secret masqué] » avant tout envoi.</li>\n"
         "<li><strong>Les enregistrements bruts :</strong> chaque appel au serveur est noté, tel qu'il a été envoyé, "
         "dans le dossier <a href=\".\">envois</a> (un fichier par jour, gardé 90 jours). Cette page est faite à partir "
         "d'eux.</li>\n</ul>\n</section>\n";

    if (today) {
        h += "<section class=\"aujourdhui\">\n<h2>Aujourd'hui, jusqu'à maintenant — pas encore envoyé</h2>\n"
             "<p class=\"meta\">Le rapport que Tavelin enverrait s'il partait maintenant (sans l'évaluation de l'IA, "
             "faite au moment de l'envoi).</p>\n";
        const json& tasks = member(*today, "tasks");
        if (tasks.is_array() && !tasks.empty())
            report_body(h, *today);
        else
            h += "<p>Aucune activité Claude aujourd'hui pour l'instant.</p>\n";
        h += "</section>\n";
    }

    h += "<section>\n<h2>Jours envoyés (90 derniers jours)</h2>\n";
    if (days.empty()) h += "<p>Aucun rapport envoyé pour l'instant.</p>\n";
    for (auto it = days.rbegin(); it != days.rend(); ++it) {
        const day_records& d = it->second;
        h += "<article class=\"jour\">\n<h3>Rapport du " + common::french_long_day(it->first) + "</h3>\n<ul class=\"envois\">\n";
        if (d.reports.empty()) h += "<li>Rapport non envoyé.</li>\n";
        for (const json* r : d.reports)
            h += "<li>Envoyé le " + when(member(*r, "le")) + " — " + result_text(*r) + "</li>\n";
        h += "</ul>\n";
        if (!d.reports.empty()) {
            // What the last attempt sent.
            if (d.reports.size() > 1) h += "<p class=\"meta\">Contenu du dernier envoi :</p>\n";
            report_body(h, member(*d.reports.back(), "contenu"));
        }
        std::string files;
        for (const json* push : d.pushes) {
            const json& list = member(member(*push, "contenu"), "files");
            if (!list.is_array()) continue;
            for (const json& f : list)
                files += "<li><span class=\"texte\">" + shown(member(f, "path")) + "</span> — " + size_text(member(f, "octets")) +
                         " — " + result_text(*push) + "</li>\n";
        }
        if (!files.empty()) h += "<h4>Fichiers de travail envoyés</h4>\n<ul>\n" + files + "</ul>\n";
        if (auto u = unread.find(it->first); u != unread.end()) h += unread_text(u->second);
        if (!d.others.empty() || !d.pushes.empty()) {
            h += "<h4>Autres échanges pour ce jour</h4>\n<ul class=\"appels\">\n";
            for (const json* r : d.others) h += call_line(*r);
            for (const json* r : d.pushes) h += call_line(*r);
            h += "</ul>\n";
        }
        h += "</article>\n";
    }
    h += "</section>\n";

    if (!undated.empty()) {
        h += "<section>\n<h2>Autres échanges avec le serveur</h2>\n<p class=\"meta\">Appels qui ne portent sur "
             "aucun jour de rapport, par date.</p>\n";
        for (auto it = undated.rbegin(); it != undated.rend(); ++it) {
            auto day = common::parse_day(it->first);
            h += "<h3>" + (day ? common::french_long_day(*day) : html_text(it->first)) + "</h3>\n";
            if (!it->second.empty()) {
                h += "<ul class=\"appels\">\n";
                for (const json* r : it->second) h += call_line(*r);
                h += "</ul>\n";
            }
            if (day && !days.count(*day))
                if (auto u = unread.find(*day); u != unread.end()) h += unread_text(u->second);
        }
        h += "</section>\n";
    }
    h += "</main>\n</body>\n</html>\n";
    return h;
}

json today_payload(const config::settings& cfg) {
    common::zone_ptr tz = config::get_tz(cfg);
    auto files = transcripts::collect_files(cfg, [](const std::string&) {});
    json report = transcripts::build_report(cfg, tz, {}, platform::today_in(tz), files);
    return server::report_payload(cfg, report);
}

std::filesystem::path write_sent_page(const config::settings& cfg, bool with_today, const common::log_fn& log) {
    std::optional<json> today;
    if (with_today) today = today_payload(cfg);
    const server::call_records read = server::read_call_record_files(platform::local_today());
    std::size_t unreadable = 0;
    for (const auto& [day, u] : read.unread) unreadable += u.unreadable;
    if (unreadable > 0)
        common::log_line(log, "  [envois] " + std::to_string(unreadable) + " enregistrement(s) illisible(s) ignoré(s).");
    const std::filesystem::path dir = server::sent_dir();
    std::error_code ec;
    std::filesystem::create_directories(platform::os_path(dir), ec);
    if (ec) throw platform::file_error("dossier impossible à créer : " + common::path_text(dir) + " (" + ec.message() + ")");
    const std::filesystem::path page = dir / PAGE_FILE;
    platform::write_file_atomic(page, sent_page(cfg, read.records, today, platform::now_local(), read.unread));
    return page;
}

}  // namespace tavelin::disclosure
