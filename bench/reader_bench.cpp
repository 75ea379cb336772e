// tavelin-bench-reader: how fast the transcript reader and the day grouping
// go, in MB per second of one core, and how much memory they need.
//
// Three data sets: one big generated transcript (process_file for its busiest
// day), a generated profile of about a gigabyte (discovery, then extract_day
// for each of its days), and the real transcripts kept outside the project
// (process_file for every day each file has activity on). The files are read
// once before timing so that the page cache holds them; each measure is the
// best of a few repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process_stats.h"
#include "transcript_gen.h"
#include "transcripts/day_report.h"
#include "transcripts/discovery.h"
#include "transcripts/reader.h"
#include "transcripts/timestamps.h"

namespace fs = std::filesystem;
using namespace tavelin;

namespace {

constexpr const char* k_usage =
    "usage : tavelin-bench-reader [--data DOSSIER] [--real DOSSIER] [--only gros|dossier|reels] [--reps N]\n"
    "                             [--busiest] [--tz ZONE]\n";

constexpr const char* k_help =
    "\nMesure le lecteur de transcripts (Mo/s par cœur, temps mur et CPU, pic mémoire).\n\n"
    "options :\n"
    "  --data DOSSIER  données générées : gros.jsonl et profil/ (build/<dossier>/bench-data par défaut)\n"
    "  --real DOSSIER  transcripts réels, lus là où ils sont (par défaut TAVELIN_REAL_TRANSCRIPTS_DIR, sinon\n"
    "                  ../shared/real-transcripts à côté du projet ; absents, ce jeu est sauté)\n"
    "  --only JEU      un seul jeu : gros, dossier ou reels (le pic mémoire est celui du processus :\n"
    "                  un jeu seul donne le sien)\n"
    "  --reps N        répétitions, la meilleure est gardée (3 par défaut)\n"
    "  --busiest       transcripts réels : seulement le jour le plus actif de chaque fichier\n"
    "  --tz ZONE       fuseau des jours (celui du profil généré, sinon Europe/Sofia)\n"
    "  -h, --help      afficher cette aide et quitter\n";

void out(const std::string& s) { platform::write_stdout(s); }

// Both times come from the same run, so they can be compared with each other.
struct timing {
    double wall_s = 0, cpu_s = 0;
};

// Runs `work` `reps` times and keeps the fastest run.
template <class F>
timing best_of(int reps, F&& work) {
    // The huge starting value makes the first run win. The CPU time kept is that of the run with
    // the shortest wall time, not the lowest CPU time seen. reps must be at least 1, which
    // bench_main checks.
    timing best{1e300, 0};
    for (int i = 0; i < reps; ++i) {
        std::int64_t cpu0 = platform::process_cpu_us();
        auto t0 = std::chrono::steady_clock::now();
        work();
        auto t1 = std::chrono::steady_clock::now();
        std::int64_t cpu1 = platform::process_cpu_us();
        double wall = std::chrono::duration<double>(t1 - t0).count();
        if (wall < best.wall_s) best = {wall, static_cast<double>(cpu1 - cpu0) / 1e6};
    }
    return best;
}

// Reads the files once so that the timed runs find them in the page cache.
std::int64_t warm(const std::vector<fs::path>& files) {
    // One buffer of 1 MiB serves all the files, so warming adds little to the peak memory shown in
    // the rows.
    std::vector<char> buf(1 << 20);
    std::int64_t total = 0;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        // A short last read sets the stream's fail bit, hence the gcount test. A file of 2.5 MiB
        // takes two full reads, then one that fails with 0.5 MiB delivered, then one with nothing,
        // which ends the loop. A file that does not open adds 0.
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
            total += in.gcount();
    }
    return total;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Right-aligns by code points, not bytes: "jeu de données" is 14 characters in 15 bytes and gets
// 10 spaces for a width of 24. Text already wider is left as it is, and pushes the rest of its
// line to the right.
std::string pad(std::string s, std::size_t width) {
    std::size_t len = common::cp_length(s);
    if (len < width) s.insert(0, width - len, ' ');
    return s;
}

// These widths must stay the same as those in row, or the titles no longer stand over their
// columns.
void header() {
    out(pad("jeu de données", 24) + pad("fichiers", 9) + pad("jours", 6) + pad("Mo lus", 10) + pad("mur s", 9) +
        pad("Mo/s mur", 10) + pad("CPU s", 9) + pad("Mo/s CPU", 10) + pad("pic Mo", 9) + "  résultat\n");
}

void row(const std::string& name, std::size_t files, std::size_t days, std::int64_t bytes, const timing& t,
         const std::string& result) {
    // A row given 0 bytes, as the discovery row is, shows rates of 0.0.
    double mb = static_cast<double>(bytes) / 1e6;
    // The wall time has a floor of 1e-9 and a CPU time of 0 shows a rate of 0, so neither division
    // can be by zero. The peak is that of the process so far: a row also carries what earlier data
    // sets needed, which is why --only exists.
    out(pad(name, 24) + pad(std::to_string(files), 9) + pad(std::to_string(days), 6) + pad(fixed(mb, 1), 10) +
        pad(fixed(t.wall_s, 3), 9) + pad(fixed(mb / std::max(t.wall_s, 1e-9), 1), 10) + pad(fixed(t.cpu_s, 3), 9) +
        pad(fixed(t.cpu_s > 0 ? mb / t.cpu_s : 0, 1), 10) +
        pad(fixed(static_cast<double>(platform::peak_memory_bytes()) / 1e6, 1), 9) + "  " + result + "\n");
}

// A file whose size cannot be read counts for 0 and does not stop the measure.
std::int64_t size_of(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// The local days a transcript has activity on, with the number of stamped
// lines of each, from a plain scan of its "timestamp" members.
std::map<common::civil_day, std::int64_t> activity_days(const fs::path& p, const common::zone_ptr& tz) {
    std::map<common::civil_day, std::int64_t> days;
    std::ifstream in(p, std::ios::binary);
    std::string line;  // line by line: a whole big file in memory would spoil the peak figure
    // Matches compact JSON only: a blank after the colon would hide the stamp from this scan.
    static constexpr std::string_view key = "\"timestamp\":\"";
    while (std::getline(in, line)) {
        // The search goes on after each hit, so a line holding two stamps adds two to the count.
        for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
            std::size_t start = at + key.size();
            std::size_t end = line.find('"', start);
            // A stamp with no closing quote, or one longer than 40 characters, is passed over;
            // continue still runs the loop's step and looks for the next one.
            if (end == std::string::npos || end - start > 40) continue;
            // The day depends on the zone: 23:30 UTC on 10 March 2025 is 01:30 on the 11th in
            // Europe/Sofia. A text that gives no time is not counted.
            auto t = transcripts::to_local(transcripts::parse_ts_text(std::string_view(line).substr(start, end - start)), tz);
            if (t) ++days[t->day()];
        }
    }
    return days;
}

std::string summary_result(std::size_t summaries, std::int64_t requests) {
    return std::to_string(summaries) + " résumé(s), " + std::to_string(requests) + " demande(s)";
}

// One big transcript, for its busiest day.
bool bench_big(const fs::path& data, const common::zone_ptr& tz, int reps) {
    // Returning false here, or below for a file with no dated activity, makes bench_main show how
    // to generate the data and exit with 1.
    fs::path big = data / "gros.jsonl";
    if (!fs::exists(big)) {
        out("  (absent : " + common::path_text(big) + ")\n");
        return false;
    }
    auto days = activity_days(big, tz);
    if (days.empty()) {
        out("  (aucune activité datée dans " + common::path_text(big) + ")\n");
        return false;
    }
    // max_element returns the first of equal elements, so on a tie the earlier day in the map is
    // taken and the choice is the same at each run.
    auto busiest = std::max_element(days.begin(), days.end(), [](auto& a, auto& b) { return a.second < b.second; });
    common::civil_day day = busiest->first;
    // The rate is computed on the size of the whole file, however few of its lines belong to the
    // chosen day.
    std::int64_t bytes = warm({big});
    std::size_t summaries = 0;
    std::int64_t requests = 0;
    timing t = best_of(reps, [&] {
        // The results are written to variables outside the lambda, so that the row can show what
        // the last repetition found. No summary counts as 0 requests.
        auto s = transcripts::process_file(big, transcripts::SOURCE_CLAUDE_CODE, day, tz);
        summaries = s ? 1 : 0;
        requests = s ? s->n_requests : 0;
    });
    row("gros fichier", 1, 1, bytes, t, summary_result(summaries, requests) + " le " + common::format_day(day));
    return true;
}

// A whole profile: discovery as the daily run does it, then each day.
bool bench_folder(const fs::path& data, common::zone_ptr tz, bool tz_given, int reps) {
    fs::path profile = data / "profil";
    // The generator's manifest tells which zone and days the profile was made for. Without it the
    // profile counts as absent, even if the folder exists.
    auto manifest = platform::read_json_file(profile / bench::MANIFEST_NAME, false);
    if (!manifest || !manifest->is_object()) {
        out("  (absent : " + common::path_text(profile / bench::MANIFEST_NAME) + ")\n");
        return false;
    }
    // The manifest's days are local days of its own zone; read in another, entries near midnight
    // would fall on a neighbouring day. An explicit --tz still wins, and an unknown zone in the
    // manifest leaves the caller's. tz is a copy here, so the change does not reach bench_real.
    if (!tz_given) {
        auto zone = common::find_zone(common::as_text(common::member(*manifest, "tz")));
        if (zone) tz = zone;
    }
    std::vector<common::civil_day> days;
    // A day that does not parse is skipped; only a list left empty stops this data set.
    for (const auto& d : common::member(*manifest, "days"))
        if (auto day = common::parse_day(common::as_text(d))) days.push_back(*day);
    if (days.empty()) {
        out("  (manifeste sans jours : " + common::path_text(profile / bench::MANIFEST_NAME) + ")\n");
        return false;
    }

    // Discovery reads the profile's folders from the environment; its window
    // reaches back to the oldest generated day.
    std::string root = common::path_text(fs::absolute(profile));
    // These must be set before collect_files is called. They change the environment of the whole
    // process and are not put back, so bench_real runs with them as well when it follows.
    platform::set_env("USERPROFILE", root);
    platform::set_env("APPDATA", common::path_text(fs::absolute(profile) / "AppData" / "Roaming"));
    platform::set_env("LOCALAPPDATA", common::path_text(fs::absolute(profile) / "AppData" / "Local"));
    // The UTC day is close enough for a window that only needs to reach far enough back.
    std::int64_t today = common::floor_div(platform::now_utc_us(), common::k_s_per_day * 1'000'000);
    // days.front() has to be the oldest day, which holds when the profile was made with the
    // generator's sorted list. If today is day 20160 and the oldest is 20157, the window is 5
    // days: the 2 extra cover the gap between the UTC day and the local one.
    auto lookback = static_cast<int>(today - days.front().days + 2);
    std::vector<transcripts::transcript_file> files;
    // Each repetition assigns files afresh, so the list does not grow from one to the next.
    timing td = best_of(reps, [&] { files = transcripts::collect_files(config::CONFIG(), {}, lookback, 1, 0.0); });
    std::vector<fs::path> paths;
    for (const auto& f : files) paths.push_back(f.path);
    // The paths to warm are known only once discovery has run, so the warming comes after that
    // measure and before those that read the contents.
    std::int64_t bytes = warm(paths);
    row("découverte", files.size(), days.size(), 0, td, std::to_string(files.size()) + " transcript(s) trouvé(s)");
    auto expected = common::member(*manifest, "files");
    // A count that differs from the manifest gives a warning only; the measures go on and the exit
    // code does not change.
    if (expected.is_number() && expected.get<std::int64_t>() != static_cast<std::int64_t>(files.size()))
        out("  attention : le manifeste annonce " + common::as_text(expected) + " transcripts\n");

    // Each day is charged with the bytes of all the files, since extract_day is handed the whole
    // list for every day.
    for (auto day : days) {
        transcripts::day_entries result;
        timing t = best_of(reps, [&] { result = transcripts::extract_day(files, day, tz); });
        row("dossier " + common::format_day(day), files.size(), 1, bytes, t,
            std::to_string(result.files) + " fichier(s) utiles, " + std::to_string(result.entries.size()) +
                " tâche(s), " + std::to_string(result.active_minutes) + " min, " + std::to_string(result.requests) +
                " demande(s)");
    }
    std::size_t summaries = 0;
    timing t = best_of(reps, [&] {
        // Reset in each repetition, or the count would add up over all of them.
        summaries = 0;
        // All the days go into a single call, so this row can be set against the sum of the
        // one-day rows above.
        for (const auto& list : transcripts::summaries_for_days(files, days, tz)) summaries += list.size();
    });
    row("dossier, tous les jours", files.size(), days.size(), bytes, t,
        std::to_string(summaries) + " résumé(s) en une lecture");
    return true;
}

// The real transcripts, where they lie.
// The real transcripts lie beside the project, where a clone has none: their
// absence is a failure only when the folder was named.
bool bench_real(const fs::path& real, bool named, const common::zone_ptr& tz, bool busiest_only, int reps) {
    std::error_code ec;
    // The error code form makes an unreadable path count as absent and does not throw.
    if (!fs::is_directory(real, ec)) {
        out("  (absent : " + common::path_text(real) + (named ? "" : " ; --real DOSSIER ou TAVELIN_REAL_TRANSCRIPTS_DIR") +
            ")\n");
        // An absent default folder is a success, so a plain run without real transcripts can still
        // exit with 0.
        return !named;
    }
    std::vector<fs::path> paths;
    // An error while moving on ends the walk quietly, with the files found so far. An error on a
    // single entry skips that entry only, as increment then overwrites ec.
    for (auto it = fs::recursive_directory_iterator(real, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".jsonl") paths.push_back(it->path());
    // The directory order is unspecified; sorting makes each run read the files in the same order.
    std::sort(paths.begin(), paths.end());

    // A transcript with the days to ask for: its busiest one, or all its active days in ascending
    // order.
    struct job {
        fs::path path;
        std::vector<common::civil_day> days;
    };
    std::vector<job> jobs;
    // Two totals for two ways of reading. A 10 MB file active on 3 days adds 30 MB to
    // bytes_per_day, being read once per day, and 10 MB to bytes_once.
    std::int64_t bytes_per_day = 0, bytes_once = 0;
    std::size_t pairs = 0, undated = 0;
    for (const auto& p : paths) {
        auto days = activity_days(p, tz);
        if (days.empty()) {
            // With no day to ask for, the file makes no job and is only mentioned in the result
            // text.
            ++undated;
            continue;
        }
        job j{p, {}};
        if (busiest_only) {
            j.days.push_back(
                std::max_element(days.begin(), days.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
        } else {
            for (const auto& [d, n] : days) j.days.push_back(d);
        }
        pairs += j.days.size();
        bytes_per_day += size_of(p) * static_cast<std::int64_t>(j.days.size());
        bytes_once += size_of(p);
        jobs.push_back(std::move(j));
    }
    warm(paths);

    std::size_t summaries = 0;
    std::int64_t requests = 0;
    timing t = best_of(reps, [&] {
        // Both counters restart with each repetition, so the row shows the figures of one pass.
        summaries = 0;
        requests = 0;
        for (const auto& j : jobs)
            for (auto d : j.days)
                if (auto s = transcripts::process_file(j.path, transcripts::SOURCE_CLAUDE_CODE, d, tz)) {
                    ++summaries;
                    requests += s->n_requests;
                }
    });
    row("réels, jour par jour", jobs.size(), pairs, bytes_per_day, t,
        summary_result(summaries, requests) + (undated ? ", " + std::to_string(undated) + " fichier(s) sans date" : ""));
    // The same pairs of file and day again, but with one call per file for all its days. Days
    // without a summary come back as empty elements, so only those that are set are counted; the
    // total can be checked against the row above.
    t = best_of(reps, [&] {
        summaries = 0;
        for (const auto& j : jobs)
            for (const auto& s : transcripts::process_file_days(j.path, transcripts::SOURCE_CLAUDE_CODE, j.days, tz))
                summaries += s ? 1 : 0;
    });
    row("réels, une lecture", jobs.size(), pairs, bytes_once, t, std::to_string(summaries) + " résumé(s)");
    return true;
}

int fail(const std::string& message) {
    platform::write_stderr(k_usage);
    platform::write_stderr("tavelin-bench-reader : erreur : " + message + "\n");
    return 2;
}

int bench_main(const std::vector<std::string>& args) {
    fs::path data = platform::executable_path().parent_path().parent_path() / "bench-data";
    // The folder is chosen in this order: --real, then the environment variable, then the path
    // fixed at build time under the same name. An empty variable counts as unset, and the built-in
    // path does not count as named, so its absence is not a failure.
    auto named_real = platform::get_env("TAVELIN_REAL_TRANSCRIPTS_DIR");
    bool real_named = named_real && !named_real->empty();
    fs::path real = common::u8path(real_named ? *named_real : std::string(TAVELIN_REAL_TRANSCRIPTS_DIR));
    std::string only, tz_name = bench::DEFAULT_ZONE;
    bool tz_given = false, busiest = false;
    int reps = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            out(std::string(k_usage) + k_help);
            return 0;
        }
        if (a == "--busiest") {
            busiest = true;
            continue;
        }
        // Unknown names are turned away before the value is looked for, so the last branch below
        // can only be --reps.
        if (a != "--data" && a != "--real" && a != "--only" && a != "--reps" && a != "--tz")
            return fail("argument non reconnu : " + a);
        if (i + 1 >= args.size()) return fail("l'option " + a + " attend une valeur");
        const std::string& v = args[++i];
        if (a == "--data") data = common::u8path(v);
        else if (a == "--real") real = common::u8path(v), real_named = true;
        else if (a == "--tz") tz_name = v, tz_given = true;
        else if (a == "--only") {
            if (v != "gros" && v != "dossier" && v != "reels") return fail("jeu inconnu : " + v);
            only = v;
        } else {
            auto n = common::parse_int(v);
            // The upper bound of 100 also ensures that the conversion to int loses nothing.
            if (!n || *n < 1 || *n > 100) return fail("nombre de répétitions invalide : " + v);
            reps = static_cast<int>(*n);
        }
    }
    // Looked up after the loop, so the default zone takes the same path as one given with --tz.
    common::zone_ptr tz = common::find_zone(tz_name);
    if (!tz) return fail("fuseau horaire inconnu : " + tz_name);

    out("meilleure de " + std::to_string(reps) + " répétition(s), fichiers lus d'avance (cache), 1 Mo = 10^6 octets\n");
    header();
    bool ok = true;
    // &= evaluates its right-hand side whatever ok holds, so a missing data set does not keep the
    // following ones from being measured.
    if (only.empty() || only == "gros") ok &= bench_big(data, tz, reps);
    if (only.empty() || only == "dossier") ok &= bench_folder(data, tz, tz_given, reps);
    if (only.empty() || only == "reels") ok &= bench_real(real, real_named, tz, busiest, reps);
    if (!ok)
        out("\nDonnées manquantes : générez-les d'abord (voir bench/README.md), par exemple\n"
            "  tavelin-gen-transcripts --single-file " + common::path_text(data / "gros.jsonl") + " --size-mb 200\n"
            "  tavelin-gen-transcripts --profile " + common::path_text(data / "profil") +
            " --days 2025-03-10,2025-03-11 --size-mb 1000 --files 2000\n");
    return ok ? 0 : 1;
}

}  // namespace

// Exceptions from the benches end here with exit code 1; bad options have already returned 2
// through fail.
int main(int argc, char** argv) {
    try {
        return bench_main(platform::command_line(argc, argv));
    } catch (const std::exception& e) {
        platform::write_stderr(std::string("tavelin-bench-reader : erreur : ") + e.what() + "\n");
        return 1;
    }
}
