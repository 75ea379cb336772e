#include "disclosure/sent_page.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "config/config.h"
#include "server/report_fixture.h"

namespace tavelin::disclosure {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Hostile texts stay text: markup escaped, line breaks kept, nothing that
// turns a text around or is no character.
TEST(SentPage, TextsAreEscaped) {
    struct row {
        std::string in, out;
    };
    for (const auto& r : std::vector<row>{
             {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
             {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
             {"&amp; & &#39;", "&amp;amp; &amp; &amp;#39;"},
             {"\"guillemets\" et 'apostrophes'", "&quot;guillemets&quot; et &#39;apostrophes&#39;"},
             {"abc\u202Edef", "abc\uFFFDdef"},
             {"\u2066isolé\u2069 \u200Fmarque\u061C", "\uFFFDisolé\uFFFD \uFFFDmarque\uFFFD"},
             {"mot\u200Bcach\u00E9\uFEFF", "mot\uFFFDcach\u00E9\uFFFD"},  // hidden, as in the logs
             {"ligne 1\u2028ligne 2\u2029fin", "ligne 1\nligne 2\nfin"},
             {"a\r\nb\rc\nd\te", "a\nb\nc\nd\te"},
             {std::string("nul\0x\x1b[31m\x7f\u0085", 13), "nul\uFFFDx\uFFFD[31m\uFFFD\uFFFD"},
             {"octet \xff seul", "octet \uFFFD seul"},
             {"é 日本 😀", "é 日本 😀"},
         })
        EXPECT_EQ(html_text(r.in), r.out) << r.in;
    const std::string long_text(20000, '<');
    const std::string escaped = html_text(long_text);
    EXPECT_EQ(escaped.size(), 80000u);
    EXPECT_EQ(escaped.find('<'), std::string::npos);
}

json record(const char* at, const char* function, json day, const char* result, json content) {
    return {{"le", at}, {"fonction", function}, {"jour", std::move(day)}, {"resultat", result}, {"contenu", std::move(content)}};
}

json payload(const std::string& day, const std::vector<std::string>& texts) {
    json task = testing_support::report_task("Préparer <l'atelier> & le plan", 75);
    task["requests"] = json::array();
    for (const auto& t : texts) task["requests"].push_back({{"t", "09:00"}, {"text", t}});
    task["content"] = "DEMANDES:\n• " + texts.front();
    return {{"collaborator", "Léa Martin"}, {"report_date", day}, {"active_minutes", 135}, {"min_minutes", 120},
            {"n_tasks", 1},  {"n_requests", texts.size()},  {"synthesis", json::array({"Bonne journée <b>"})},
            {"advice", json::array()}, {"verdict", "Solide"}, {"scores", {{"global", 80}}},
            {"tasks", json::array({task})}};
}

// The page: the plain words at the top, today's report when given, each day
// newest first with its attempts, tasks, requests, files and other calls,
// then the calls about no day; nothing it did not write itself.
TEST(SentPage, DaysNewestFirstWithWhatWasSent) {
    config::settings cfg = config::CONFIG();
    cfg.collaborator_email = "lea@example.com";
    const std::vector<std::string> hostile = {"<script>alert(1)</script>", "Relis \"ça\" & corrige\nla suite",
                                              "abc\u202Edef"};
    std::vector<json> records = {
        record("2026-03-03T12:00:01", "register-install", nullptr, "accepte", {{"collaborator", "Léa Martin"}}),
        record("2026-03-03T12:00:02", "summarize", "2026-03-02", "accepte", {{"mode", "daily"}}),
        record("2026-03-03T12:00:03", "push-deliverables", "2026-03-02", "accepte",
               {{"action", "push"}, {"files", json::array({{{"path", "plan <v2>.md"}, {"octets", 2500}, {"empreinte", "ab"}}})}}),
        record("2026-03-03T12:00:04", "send-report", "2026-03-02", "refuse", payload("2026-03-02", {"ancienne"})),
        record("2026-03-03T12:30:00", "send-report", "2026-03-02", "accepte", payload("2026-03-02", hostile)),
        record("2026-03-04T12:00:00", "send-report", "2026-03-03", "echec : HTTP 500", payload("2026-03-03", {"du 3"})),
    };
    const common::date_time now{(common::days_from_civil(2026, 3, 4) * 86400 + 15 * 3600) * common::k_us_per_s, std::nullopt};
    const std::string page = sent_page(cfg, records, payload("2026-03-04", {"demande du jour"}), now);

    EXPECT_TRUE(common::starts_with(page, "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\""),
              std::string::npos);
    // Nothing that runs or loads: no script, no image, one link, to the records' folder.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(count_of(page, "href="), 1u);
    EXPECT_NE(page.find("<a href=\".\">envois</a>"), std::string::npos);
    EXPECT_NE(page.find("Page mise à jour le 04/03/2026 à 15:00."), std::string::npos);
    EXPECT_NE(page.find(cfg.recipient + " et à votre adresse (lea@example.com)"), std::string::npos);

    const auto today = page.find("Aujourd'hui, jusqu'à maintenant — pas encore envoyé");
    const auto third = page.find("Rapport du mardi 3 mars 2026");
    const auto second = page.find("Rapport du lundi 2 mars 2026");
    const auto undated = page.find("Autres échanges avec le serveur");
    ASSERT_NE(today, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(undated, std::string::npos);
    EXPECT_LT(today, third);
    EXPECT_LT(third, second);
    EXPECT_LT(second, undated);
    EXPECT_NE(page.find("demande du jour"), std::string::npos);
    EXPECT_NE(page.find("Envoyé le 04/03/2026 à 12:00 — échec : HTTP 500"), std::string::npos);
    EXPECT_NE(page.find("Envoyé le 03/03/2026 à 12:00 — refusé par le serveur"), std::string::npos);
    EXPECT_NE(page.find("Envoyé le 03/03/2026 à 12:30 — accepté par le serveur"), std::string::npos);

    // The second of March shows its last attempt: every request as sent, escaped.
    const std::string day2 = page.substr(second, undated - second);
    for (const auto& t : hostile) EXPECT_NE(day2.find(html_text(t)), std::string::npos) << t;
    EXPECT_EQ(day2.find("ancienne"), std::string::npos);
    EXPECT_NE(day2.find("Temps actif : <strong>2 h 15 min</strong> · objectif : 2 h 00 min"), std::string::npos);
    EXPECT_NE(day2.find("Préparer &lt;l&#39;atelier&gt; &amp; le plan"), std::string::npos);
    EXPECT_NE(day2.find("1 h 15 min"), std::string::npos);
    EXPECT_NE(day2.find("Bonne journée &lt;b&gt;"), std::string::npos);
    EXPECT_NE(day2.find("global 80/100"), std::string::npos);
    EXPECT_NE(day2.find("plan &lt;v2&gt;.md</span> — 2,4 Ko — accepté par le serveur"), std::string::npos);
    EXPECT_NE(day2.find("12:00 — évaluation de la journée par l'IA"), std::string::npos);
    EXPECT_NE(page.substr(undated).find("12:00 — signal de présence du poste"), std::string::npos);

    // Without today's report, no such section; without records, a plain sentence.
    const std::string bare = sent_page(cfg, {}, std::nullopt, now);
    EXPECT_EQ(bare.find("Aujourd'hui"), std::string::npos);
    EXPECT_NE(bare.find("Aucun rapport envoyé pour l'instant."), std::string::npos);
    EXPECT_EQ(bare.find("Autres échanges avec le serveur"), std::string::npos);
}

// A record of the wrong shape (a hand-edited file) shows what it can and
// breaks nothing.
TEST(SentPage, RecordsOfTheWrongShape) {
    std::vector<json> records = {
        {{"le", 5}, {"fonction", nullptr}, {"jour", "2026-03-02"}, {"resultat", json::array()}, {"contenu", "texte"}},
        {{"le", "2026-03-03T12:00:00"}, {"fonction", "send-report"}, {"jour", "pas une date"}, {"contenu", 3}},
        {{"fonction", "send-report"}, {"jour", "2026-03-01"},
         {"contenu", {{"tasks", {{"title", 1}, {"requests", "x"}}}, {"active_minutes", "beaucoup"}}}},
        json::object(),
    };
    const common::date_time now{0, std::nullopt};
    std::string page;
    ASSERT_NO_THROW(page = sent_page(config::CONFIG(), records, std::nullopt, now));
    EXPECT_NE(page.find("Rapport du lundi 2 mars 2026"), std::string::npos);
    EXPECT_NE(page.find("Rapport du dimanche 1er mars 2026"), std::string::npos);
    EXPECT_TRUE(common::ends_with(page, "</html>\n"));
}

// What could not be read of the record is said under its file's date: in
// that day's section when there is one, else with the other calls.
TEST(SentPage, WhatCouldNotBeReadIsSaidForItsDay) {
    const std::vector<json> records = {{{"le", "2026-03-02T12:00:00"},
                                        {"fonction", "send-report"},
                                        {"jour", "2026-03-02"},
                                        {"resultat", "accepte"},
                                        {"contenu", {{"tasks", json::array()}}}}};
    std::map<common::civil_day, server::unread_lines> unread;
    unread[*common::parse_day("2026-03-02")] = {2, {}};
    unread[*common::parse_day("2026-02-27")] = {0, {104857600}};
    const std::string page = sent_page(config::CONFIG(), records, std::nullopt, common::date_time{0, std::nullopt}, unread);
    const std::size_t day = page.find("Rapport du lundi 2 mars 2026"), other = page.find("Autres échanges avec le serveur");
    const std::size_t two = page.find("2 enregistrement(s) illisible(s) ignoré(s)");
    const std::size_t big = page.find("vendredi 27 février 2026</h3>\n<p class=\"meta\">(enregistrement de 104857600 "
                                      "octets, trop grand pour être affiché)</p>");
    ASSERT_NE(day, std::string::npos);
    ASSERT_NE(other, std::string::npos);
    EXPECT_TRUE(two != std::string::npos && day < two && two < other) << page;
    EXPECT_TRUE(big != std::string::npos && other < big) << page;
    EXPECT_EQ(page.find("<ul class=\"appels\">\n</ul>"), std::string::npos);
}

// What is read comes before what is sent, and neither says "only" the
// conversations while work files are sent too.
TEST(SentPage, WhatIsReadThenWhatIsSent) {
    const std::string page = sent_page(config::CONFIG(), {}, std::nullopt, common::date_time{0, std::nullopt});
    const std::size_t read = page.find("Ce que Tavelin lit :</strong> les conversations de Claude Code et de Cowork "
                                       "enregistrées sur ce PC, et les fichiers de vos dossiers de travail");
    const std::size_t sent = page.find("Ce que Tavelin envoie :</strong>");
    ASSERT_NE(read, std::string::npos) << page;
    EXPECT_TRUE(sent != std::string::npos && read < sent);
    EXPECT_EQ(page.find("uniquement"), std::string::npos);
}

}  // namespace
}  // namespace tavelin::disclosure
