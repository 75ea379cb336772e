// tavelin-bench-sent-page: the page of what was sent, for 90 full days of the
// largest reports: its size, the time to make it and the process's memory.
//
//   tavelin-bench-sent-page [--days N] [--requests N] [--reps R] [--data DOSSIER]
//
// Writes (once per run, into DOSSIER, by default build/<dir>/bench-data/envois)
// the record of N days (90) of calls as a run makes them: a heartbeat, the
// objective, the tree, the evaluation, a push of 20 files, the deliverables
// and a report of R requests a day (200), spread over four tasks, each
// request 300 characters and each task's digest 2,000; then makes the page
// from it, best of R runs (3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "disclosure/sent_page.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/process_stats.h"
#include "server/call_record.h"

namespace fs = std::filesystem;
using namespace tavelin;

namespace {

void out(const std::string& s) { platform::write_stdout(s); }

// A French sentence of `n` characters, different for each `seed`.
std::string words(std::size_t n, unsigned seed) {
    static const char* const parts[] = {"prépare ", "la note ", "de synthèse ", "pour le client ", "avec les chiffres ",
                                        "du trimestre ", "et relis ", "le plan ", "— ", "« atelier » ", "& budget "};
    std::string s;
    for (unsigned k = seed; s.size() < n; k = k * 1103515245u + 12345u) s += parts[(k >> 8) % 11];
    return std::string(common::cp_head(s, n));
}

json report(const std::string& day, int requests, unsigned seed) {
    json tasks = json::array();
    const int per_task = (requests + 3) / 4;
    for (int t = 0, done = 0; t < 4 && done < requests; ++t) {
        json list = json::array();
        for (int r = 0; r < per_task && done < requests; ++r, ++done) {
            char at[8];
            std::snprintf(at, sizeof at, "%02d:%02d", 8 + done / 60 % 12, done % 60);
            list.push_back({{"t", at}, {"text", words(300, seed + done)}});
        }
        tasks.push_back({{"title", words(78, seed + t)}, {"duration_min", 95}, {"source", "Claude Code"},
                         {"folder", "ClientA/challenge-1/Lea"}, {"n_requests", list.size()}, {"start", "08:00"},
                         {"end", "18:00"}, {"summary", words(250, seed * 3 + t)}, {"content", words(2000, seed * 7 + t)},
                         {"category", "rédaction"}, {"status", "abouti"}, {"aligned", true},
                         {"tools", {{"skills", {"/equipe:brief"}}, {"agents", true}, {"mcp", {"Notion"}}, {"team_skills", {"/equipe:brief"}}}},
                         {"requests", std::move(list)}});
    }
    return {{"collaborator", "Léa Martin"}, {"collaborator_email", "lea@example.com"}, {"report_date", day},
            {"active_minutes", 380}, {"aligned_minutes", 360}, {"n_tasks", tasks.size()}, {"n_requests", requests},
            {"min_minutes", 120}, {"under_threshold", false}, {"synthesis", {words(200, seed), words(200, seed + 1)}},
            {"advice", {words(150, seed + 2)}}, {"strength", words(200, seed + 3)}, {"verdict", words(400, seed + 4)},
            {"habit", words(200, seed + 5)}, {"deliverables", nullptr},
            {"scores", {{"formulation", 70}, {"mastery", 65}, {"pugnacity", 80}, {"global", 72}}}, {"tooling_score", 60},
            {"n_done", 3}, {"n_abandoned", 0}, {"tasks", std::move(tasks)}, {"machine", "POSTE"}, {"app_version", "2.28.0"}};
}

void write_records(int days, int requests) {
    const common::civil_day today = platform::local_today();
    const json who = {{"collaborator", "Léa Martin"}};
    for (int k = days - 1; k >= 0; --k) {
        const common::civil_day call_day = common::add_days(today, -k);
        const std::string about = common::format_day(common::add_days(call_day, -1));
        auto at = [&](int minute) {
            return common::date_time{(call_day.days * 86400 + 12 * 3600 + minute * 60) * common::k_us_per_s, std::nullopt};
        };
        auto add = [&](int minute, const char* f, const std::string& day, json content) {
            server::append_call_record(server::call_record(at(minute), f, day, server::RESULT_ACCEPTED, content), {});
        };
        const json r = report(about, requests, static_cast<unsigned>(k));
        json evaluation = {{"mode", "daily"}, {"date", about}, {"tasks", r["tasks"]}};
        json files = json::array();
        for (int f = 0; f < 20; ++f)
            files.push_back({{"path", "livrables/partie-" + std::to_string(f) + ".md"}, {"octets", 12000 + f}, {"empreinte", std::string(40, 'a')}});
        add(0, "register-install", "", who);
        add(1, "get-challenges", "", who);
        add(2, "get-settings", "", who);
        add(3, "summarize", about, evaluation);
        add(4, "push-deliverables", about, {{"collaborator", "Léa Martin"}, {"action", "manifest"}});
        add(5, "push-deliverables", about, {{"collaborator", "Léa Martin"}, {"action", "push"}, {"files", files}});
        add(6, "get-deliverables", about, {{"collaborator", "Léa Martin"}, {"date", about}});
        add(7, "send-report", about, r);
        add(8, "register-install", about, who);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    long long days = 90, requests = 200, reps = 3;
    fs::path data = platform::executable_path().parent_path().parent_path() / "bench-data" / "envois";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool value = i + 1 < args.size();
        if (a == "--data" && value) {
            data = common::u8path(args[++i]);
        } else if (a == "--days" && value) {
            days = common::parse_int(args[++i]).value_or(0);
        } else if (a == "--requests" && value) {
            requests = common::parse_int(args[++i]).value_or(0);
        } else if (a == "--reps" && value) {
            reps = common::parse_int(args[++i]).value_or(0);
        } else {
            out("usage : tavelin-bench-sent-page [--days N] [--requests N] [--reps R] [--data DOSSIER]\n");
            return a == "-h" || a == "--help" ? 0 : 2;
        }
    }
    if (days <= 0 || days > 90 || requests <= 0 || reps <= 0) {
        out("--days (1 à 90), --requests et --reps : nombres positifs attendus\n");
        return 2;
    }
    // The install folder of the benchmark: its envois folder, made afresh.
    platform::set_env("LOCALAPPDATA", common::path_text(data));
    std::error_code ec;
    fs::remove_all(server::sent_dir(), ec);
    write_records(static_cast<int>(days), static_cast<int>(requests));
    std::uintmax_t recorded = 0;
    for (const auto& e : fs::directory_iterator(server::sent_dir(), ec)) recorded += e.file_size();

    const config::settings cfg = config::CONFIG();
    double best = 1e9;
    fs::path page;
    for (long long r = 0; r < reps; ++r) {
        auto start = std::chrono::steady_clock::now();
        page = disclosure::write_sent_page(cfg, false);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "%lld jours de %lld demandes : enregistrements %.1f Mo, page %.2f Mo faite en %.3f s (meilleure de %lld), pic "
                  "mémoire %.1f Mio\n%s\n",
                  days, requests, static_cast<double>(recorded) / 1e6, static_cast<double>(fs::file_size(page)) / 1e6, best,
                  reps, static_cast<double>(platform::peak_memory_bytes()) / (1 << 20), common::path_text(page).c_str());
    out(line);
    return 0;
}
