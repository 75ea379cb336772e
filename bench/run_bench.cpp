// tavelin-bench-run: a whole test run (run_job) on a large generated profile,
// once with three catch-up days queued before the target and once with the
// target alone, against the local backend started here.
//
// For each run: wall and CPU time, peak memory, and the bytes the process
// read (rchar of /proc/self/io) against one pass over the transcripts the run
// lists (the sum of their sizes). The daily job reads every transcript once
// for all its days, so both runs should read about one pass each. Each run
// is a child process of its own, so that its peak memory is its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <build_settings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/boxes.h"
#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "platform/process_stats.h"
#include "run/daily_job.h"
#include "run/run_state.h"
#include "transcript_gen.h"
#include "transcripts/discovery.h"

namespace fs = std::filesystem;
using namespace tavelin;

// POSIX leaves it to the program to declare this. It hands the server the environment as main has
// changed it.
extern char** environ;

namespace {

constexpr const char* k_usage = "usage : tavelin-bench-run [--data DOSSIER] [--size-mb M] [--reps N]\n";
constexpr const char* k_help =
    "\nMesure un run de test complet (run_job) sur un gros profil : trois jours de rattrapage en file\n"
    "plus la cible, puis la cible seule. Démarre son propre serveur local à l'adresse de la construction.\n\n"
    "options :\n"
    "  --data DOSSIER  le profil généré (build/<dossier>/bench-data/run-profil par défaut), refait\n"
    "                  quand ses jours ne sont plus les quatre derniers\n"
    "  --size-mb M     taille du profil à générer, en millions d'octets (1000 par défaut)\n"
    "  --reps N        runs par variante, le plus rapide est gardé (3 par défaut)\n"
    "  -h, --help      afficher cette aide et quitter\n";

// The help text and the name of the first variant say three in words, so they must change along
// with this number.
constexpr int CATCH_UP_DAYS = 3;

void out(const std::string& s) { platform::write_stdout(s); }

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}
std::string mb(std::int64_t bytes) { return fixed(static_cast<double>(bytes) / 1e6, 1); }

// Bytes the process has read so far through read(2) and its kin.
std::int64_t rchar() {
    // The lines read "name: number", and >> stops at blanks, so the key keeps its colon. The rchar
    // counter includes reads served from the page cache, so warming the files does not hide them.
    // The result is -1 if the entry cannot be read.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// With no zone configured, the machine's own local day is used.
common::civil_day zone_today(const common::zone_ptr& tz) {
    return tz ? common::to_zone(platform::now_local(), *tz).day() : platform::local_today();
}

// The child writes these fields as one line of text and in_child parses them back, so a new field
// needs a place in both, in the same order. exit_code stays at -1 until a job has returned.
struct measure {
    int exit_code = -1;
    double wall_s = 0, cpu_s = 0;
    std::int64_t read_bytes = 0, peak_bytes = 0, listed_files = 0, listed_bytes = 0, days_sent = 0;
};

// In the child: one run_job(true) with this queue, measured.
measure run_once(const fs::path& profile, const std::vector<common::civil_day>& queue) {
    // The logs and last_run.json of the previous run are removed, so the days counted as sent at
    // the end come from this run. The path must agree with the LOCALAPPDATA that main sets.
    fs::path install = profile / "AppData" / "Local" / "Programs" / "Tavelin";
    std::error_code ec;
    fs::remove_all(install / "logs", ec);
    fs::remove(install / "last_run.json", ec);
    // Saved for the empty queue too, so that the run with the target alone does not start with
    // days queued for an earlier run.
    run::save_retry_queue(queue);

    // One pass over what the run lists: the same window as the job's.
    config::settings cfg = config::load_config();
    common::zone_ptr tz = config::get_tz(cfg);
    common::civil_day today = zone_today(tz);
    // The queue is in ascending order, so its front is the oldest day. With three catch-up days it
    // is four days before today and the window is 4; with an empty queue it is yesterday and the
    // window is 1.
    common::civil_day oldest = queue.empty() ? common::add_days(today, -1) : queue.front();
    measure m;
    for (const auto& f : transcripts::collect_files(cfg, nullptr, static_cast<int>(today.days - oldest.days))) {
        ++m.listed_files;
        m.listed_bytes += static_cast<std::int64_t>(fs::file_size(f.path, ec));
    }

    // The counters are read after the listing above, so its reads and its time are not charged to
    // the job.
    std::int64_t read0 = rchar(), cpu0 = platform::process_cpu_us();
    auto t0 = std::chrono::steady_clock::now();
    m.exit_code = run::run_job(true, app::msgbox);
    auto t1 = std::chrono::steady_clock::now();
    m.read_bytes = rchar() - read0;
    m.cpu_s = static_cast<double>(platform::process_cpu_us() - cpu0) / 1e6;
    m.wall_s = std::chrono::duration<double>(t1 - t0).count();
    // A peak has no starting value to subtract: unlike the other figures, it takes in the listing
    // as well.
    m.peak_bytes = platform::peak_memory_bytes();
    m.days_sent = static_cast<std::int64_t>(common::member(run::read_last_run(), "sent").size());
    return m;
}

// Runs run_once in a child process whose standard output (the run log's
// echo, the summary box) goes nowhere.
std::optional<measure> in_child(const fs::path& profile, const std::vector<common::civil_day>& queue) {
    // The figures come back through this pipe and not through standard output, which the child
    // sends to /dev/null, so what the run prints cannot mix with them.
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        measure m = run_once(profile, queue);
        // The order of the fields must match the sscanf below. The times keep six decimals, down
        // to the microsecond.
        std::string line = std::to_string(m.exit_code) + " " + fixed(m.wall_s, 6) + " " + fixed(m.cpu_s, 6) + " " +
                           std::to_string(m.read_bytes) + " " + std::to_string(m.peak_bytes) + " " +
                           std::to_string(m.listed_files) + " " + std::to_string(m.listed_bytes) + " " +
                           std::to_string(m.days_sent) + "\n";
        (void)!write(fds[1], line.data(), line.size());
        // Ends the child on the spot. Returning would take it back into main's loop, and later to
        // the destructor that stops the server the parent still needs.
        _exit(0);
    }
    // The parent must close its copy of the writing end, or read would never report the end of the
    // data and the loop below would hang.
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Reaps the child. Its exit status is not looked at: the line it wrote tells whether it
    // finished.
    waitpid(pid, nullptr, 0);
    measure m;
    // A child that died before writing leaves the text empty, and sscanf does not return 8. The
    // caller then gets nullopt, not a half-filled measure.
    if (std::sscanf(text.c_str(), "%d %lf %lf %ld %ld %ld %ld %ld", &m.exit_code, &m.wall_s, &m.cpu_s, &m.read_bytes,
                    &m.peak_bytes, &m.listed_files, &m.listed_bytes, &m.days_sent) != 8)
        return std::nullopt;
    return m;
}

// The local backend on the build's own address, with a throw-away database.
class local_backend {
public:
    // Starts the server and waits until it is ready. Returns an empty string on success, otherwise
    // the French message that main prints before giving up.
    std::string start(const fs::path& data) {
        std::string url = ::tavelin::build::backend_url;
        std::size_t colon = url.rfind(':');
        // rfind with position 0 tests for a prefix. The bench posts a reset and sends test runs,
        // so any address other than a local one with a port is refused before the first request.
        if (url.rfind("http://127.0.0.1:", 0) != 0 && url.rfind("http://localhost:", 0) != 0)
            return "cette construction parle à " + url + ", pas à un serveur local";
        std::string port = url.substr(colon + 1);
        port = port.substr(0, port.find('/'));
        try {
            // An answer means that some other server holds the port. It is not used in place of
            // our own, since its data would be erased by reset.
            platform::http_get(url + "/", {}, {2, 4});
            return "le port " + port + " est déjà pris : arrêter le serveur qui l'occupe";
        } catch (const platform::http_error&) {
            // Nobody listens: the port is ours.
        }
        fs::create_directories(data);
        // The server announces itself by creating this file. main empties the folder first; a file
        // left from an earlier run would end the wait at once.
        fs::path ready = data / "ready";
        std::string program = common::path_text(platform::executable_path().parent_path() / "tavelin-devbackend");
        std::vector<std::string> args = {program, "--data", common::path_text(data), "--port", port, "--key",
                                         ::tavelin::build::supabase_key, "--ready-file", common::path_text(ready)};
        // The pointers refer to the strings in args, which must not change or go away before the
        // spawn. The list ends with a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is silenced; what the server writes to standard error still reaches
        // the terminal.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return program + " ne démarre pas";
        // Waits at most 200 times 25 ms, about 5 seconds, and stops as soon as the file appears.
        for (int i = 0; i < 200 && !fs::exists(ready); ++i) {
            // WNOHANG makes this a check without waiting. If the server has already ended it is
            // reaped here, and pid_ goes back to -1 so that the destructor does not signal a
            // number the system may have given to another process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "le serveur local s'est arrêté au démarrage";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return fs::exists(ready) ? "" : "le serveur local n'a pas démarré";
    }
    // Called before each measured run, so that a run does not find the days sent by the one before
    // it.
    void reset() const {
        std::string url = ::tavelin::build::backend_url;
        url.append("/_admin/reset");
        platform::http_post(url, {{"apikey", ::tavelin::build::supabase_key}}, "{\"data\": true}", {10, 30});
    }
    ~local_backend() {
        // The guard matters: kill with -1 would signal every process the user may signal, and with
        // 0 the bench's own group.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // Waiting after the signal makes sure that the server is gone before the bench exits.
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// The profile holds the four days a run with three catch-up days reports,
// generated again when those days have moved on or the size differs.
bool ensure_profile(const fs::path& profile, const std::vector<common::civil_day>& days, std::int64_t size_bytes,
                    const common::zone_ptr& tz) {
    // The days are compared as one array, so the order counts as well; main passes them oldest
    // first.
    json expected = json::array();
    for (auto d : days) expected.push_back(common::format_day(d));
    auto manifest = platform::read_json_file(profile / bench::MANIFEST_NAME, false);
    // The generator runs a few percent over the size asked for.
    if (manifest && common::member(*manifest, "days") == expected) {
        const json& bytes = common::member(*manifest, "bytes");
        // Asked for 1000 MB, a profile of 1000 to 1200 MB is kept; a smaller or larger one is made
        // again.
        if (bytes.is_number_integer() && bytes.get<std::int64_t>() >= size_bytes &&
            bytes.get<std::int64_t>() <= size_bytes + size_bytes / 5)
            return true;
    }
    out("Génération du profil (" + mb(size_bytes) + " Mo, jours " + common::format_day(days.front()) + " à " +
        common::format_day(days.back()) + ") dans " + common::path_text(profile) + "…\n");
    std::error_code ec;
    // Deletes the whole folder given with --data, whatever else it holds. main therefore writes
    // config.json and creates Temp only after this function has returned.
    fs::remove_all(profile, ec);
    bench::gen_options opts;
    opts.days = days;
    opts.size_bytes = size_bytes;
    opts.tz = tz;
    try {
        bench::gen_result r = bench::generate_profile(profile, opts);
        out("  " + std::to_string(r.files) + " fichiers, " + mb(r.bytes) + " Mo\n");
    } catch (const std::exception& e) {
        platform::write_stderr(std::string("tavelin-bench-run : ") + e.what() + "\n");
        return false;
    }
    return true;
}

// Reads every transcript once, so that the first measured run does not pay
// for the disk and the others for the page cache.
void warm(const fs::path& dir) {
    // Same reading loop as for any file read in blocks: the gcount test lets the last, short block
    // through, and the body is empty because only the reading matters.
    std::vector<char> buf(1 << 20);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    fs::path data = platform::executable_path().parent_path().parent_path() / "bench-data" / "run-profil";
    std::int64_t size_bytes = 1000 * bench::BYTES_PER_MB;
    int reps = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps the loop's index on to the value, or returns nothing at the end of the line. a
        // still refers to the option itself, so the error message names the option and not its bad
        // value.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "-h" || a == "--help") {
            out(std::string(k_usage) + k_help);
            return 0;
        } else if (a == "--data" && (v = value())) {
            data = common::u8path(*v);
        } else if (a == "--size-mb" && (v = value()) && common::parse_int(*v) && *common::parse_int(*v) > 0) {
            size_bytes = *common::parse_int(*v) * bench::BYTES_PER_MB;
        } else if (a == "--reps" && (v = value()) && common::parse_int(*v) && *common::parse_int(*v) > 0) {
            reps = static_cast<int>(*common::parse_int(*v));
        } else {
            platform::write_stderr(std::string(k_usage) + "tavelin-bench-run : option invalide : " + a + "\n");
            return 2;
        }
    }
    // Made absolute before it goes into the environment, so that the paths built from it do not
    // depend on the current folder.
    data = fs::absolute(data);

    // The program reads its profile from these variables, as on Windows.
    platform::set_env("USERPROFILE", common::path_text(data));
    // These are set before load_config is first called, and the forked runs and the server inherit
    // them.
    platform::set_env("LOCALAPPDATA", common::path_text(data / "AppData" / "Local"));
    platform::set_env("APPDATA", common::path_text(data / "AppData" / "Roaming"));
    platform::set_env("TEMP", common::path_text(data / "Temp"));
    platform::set_env("COMPUTERNAME", "POSTE-BANC");

    // Loaded here only for the time zone that decides which day is the target; each child loads
    // its own settings after config.json has been written.
    config::settings cfg = config::load_config();
    common::zone_ptr tz = config::get_tz(cfg);
    common::civil_day target = common::add_days(zone_today(tz), -1);
    std::vector<common::civil_day> days, catch_up;
    // Counts down so that the days come out oldest first: for a target on the 14th they are the
    // 11th, 12th, 13th and 14th. The queue is the same list without its last day.
    for (int k = CATCH_UP_DAYS; k >= 0; --k) days.push_back(common::add_days(target, -k));
    catch_up.assign(days.begin(), days.end() - 1);
    if (!ensure_profile(data, days, size_bytes, tz)) return 1;
    fs::create_directories(data / "Temp");
    platform::write_file_atomic(data / "AppData" / "Local" / "Programs" / "Tavelin" / "config.json",
                                common::dump_indented(json{{"collaborator", "Léa Martin"},
                                                           {"collaborator_email", "lea@example.com"}}));

    // Kept beside the profile, not inside it, so that making the profile again or warming it does
    // not touch the server's data.
    fs::path backend_data = data.parent_path() / "run-profil-serveur";
    std::error_code ec;
    fs::remove_all(backend_data, ec);
    // The destructor stops the server on each return from here on, including those after a failed
    // run.
    local_backend server;
    if (std::string problem = server.start(backend_data); !problem.empty()) {
        platform::write_stderr("tavelin-bench-run : " + problem + "\n");
        return 1;
    }
    warm(data);

    out("Run de test complet, meilleur de " + std::to_string(reps) + " (cible " + common::format_day(target) + ")\n");
    out("variante                 jours  fichiers  une lecture (Mo)  lu (Mo)  lu / une lecture  temps (s)  CPU (s)  "
        "mémoire max (Mo)\n");
    struct variant {
        const char* name;
        std::vector<common::civil_day> queue;
    };
    // Both variants use the same profile and server; only the queue saved before the run differs.
    for (const variant& v : {variant{"3 rattrapages + cible", catch_up}, variant{"cible seule", {}}}) {
        std::optional<measure> best;
        for (int i = 0; i < reps; ++i) {
            server.reset();
            auto m = in_child(data, v.queue);
            // A job that ends with an error code stops the bench, since its times would not stand
            // for a whole run.
            if (!m || m->exit_code != 0) {
                platform::write_stderr(std::string("tavelin-bench-run : le run « ") + v.name + " » a échoué\n");
                return 1;
            }
            // The fastest run is kept whole, so all the figures on a line belong to one and the
            // same run.
            if (!best || m->wall_s < best->wall_s) best = m;
        }
        std::string line = v.name;
        // Pads the name to 25 characters, counted as code points, with at least one space: "cible
        // seule" has 11 and gets 14.
        line.resize(line.size() + (25 > common::cp_length(line) ? 25 - common::cp_length(line) : 1), ' ');
        // Counting bytes is enough here, because the columns hold plain ASCII numbers.
        auto col = [](const std::string& s, std::size_t w) { return std::string(w > s.size() ? w - s.size() : 1, ' ') + s; };
        // The ratio column divides the bytes read by the bytes listed: about 1.00 means that each
        // transcript was read once, about 4.00 that it was read again for each of four days. The
        // floor of 1 avoids a division by zero when nothing was listed.
        line += col(std::to_string(best->days_sent), 5) + col(std::to_string(best->listed_files), 10) +
                col(mb(best->listed_bytes), 18) + col(mb(best->read_bytes), 9) +
                col(fixed(static_cast<double>(best->read_bytes) / static_cast<double>(std::max<std::int64_t>(1, best->listed_bytes)), 2), 18) +
                col(fixed(best->wall_s, 2), 11) + col(fixed(best->cpu_s, 2), 9) + col(mb(best->peak_bytes), 18);
        out(line + "\n");
    }
    return 0;
}
