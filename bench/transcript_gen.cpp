// The generator's public side: placing each session in its day, writing its
// files, and laying out a whole profile or one big transcript. The sessions
// themselves are written by the other transcript_gen_*.cpp files.
#include "transcript_gen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "build_settings.h"
#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "transcript_gen_internal.h"
#include "transcript_gen_words.h"

namespace tavelin::bench {

using namespace gen;

namespace {

// ---------------------------------------------------------------------------
// Placing a session in time.

void format_utc(char* out, std::int64_t us, bool micro) {
    // Floored division keeps rem in [0, one day) even for an instant before 1970, so put never
    // sees a negative value.
    std::int64_t days = common::floor_div(us, common::k_s_per_day * k_s);
    std::int64_t rem = us - days * common::k_s_per_day * k_s;
    std::int64_t y;
    unsigned m, d;
    common::civil_from_days(days, y, m, d);
    // Writes exactly width digits from right to left, zero-padded, and touches nothing else: the
    // separators and the final "Z" must already be in the buffer.
    auto put = [&](int pos, std::int64_t v, int width) {
        for (int i = width - 1; i >= 0; --i, v /= 10) out[pos + i] = static_cast<char>('0' + v % 10);
    };
    std::int64_t sec = rem / k_s;
    put(0, y, 4);
    put(5, m, 2);
    put(8, d, 2);
    put(11, sec / 3600, 2);
    put(14, sec / 60 % 60, 2);
    put(17, sec % 60, 2);
    // micro must match the width of the place holder: six digits fill positions 20 to 25, three
    // fill 20 to 22. With 123456 µs past the second, the short form shows 123, truncated rather
    // than rounded.
    if (micro) put(20, rem % k_s, 6);
    else put(20, rem % k_s / k_ms, 3);
}

// Maps a relative time to an instant: start_us + (rel - lo) * num / den. One placement serves the
// main file and its sub-agent files, so their lines keep their relative order. den must stay above
// zero.
struct placement {
    std::int64_t start_us;  // instant of the session's earliest time
    std::int64_t num = 1, den = 1;  // scale of the session's span
};

// Looks at the sub-agents' slots too, since one of them may hold the earliest time. A session
// without slots gives 0 instead of INT64_MAX, which would break the span computed from it.
std::int64_t rel_min(const session& s) {
    std::int64_t lo = INT64_MAX;
    for (const auto& sl : s.main.slots) lo = std::min(lo, sl.rel_us);
    for (const auto& a : s.agents)
        for (const auto& sl : a.slots) lo = std::min(lo, sl.rel_us);
    return lo == INT64_MAX ? 0 : lo;
}

// Starts at 0, so the result is never negative, and a session without slots has a span of 0
// together with rel_min.
std::int64_t rel_max(const session& s) {
    std::int64_t hi = 0;
    for (const auto& sl : s.main.slots) hi = std::max(hi, sl.rel_us);
    for (const auto& a : s.agents)
        for (const auto& sl : a.slots) hi = std::max(hi, sl.rel_us);
    return hi;
}

// Fills the place holders of one file; returns its latest instant.
std::int64_t patch(out_file& f, const placement& p, std::int64_t lo) {
    std::int64_t latest = p.start_us;
    for (const auto& sl : f.slots) {
        // The product needs 128 bits: one hour is 3.6e9 µs, and its square, about 1.3e19, already
        // exceeds a signed 64-bit integer. lo must be the rel_min of the whole session, or times
        // could fall before start_us.
        auto scaled = static_cast<std::int64_t>(static_cast<__int128>(sl.rel_us - lo) * p.num / p.den);
        std::int64_t t = p.start_us + scaled;
        latest = std::max(latest, t);
        // Overwrites the place holder where it lies, so the size of the data and the offsets of
        // the other slots do not change.
        format_utc(f.data.data() + sl.offset, t, sl.micro);
    }
    return latest;
}

// Converts wall-clock seconds to UTC in two steps, because the offset depends on the instant being
// sought. In Sofia, on the night clocks go from +2 to +3 at 01:00 UTC, wall 02:00 is first looked
// up as 02:00 UTC and gets +3. The guess is then 23:00 UTC the day before, where the offset is +2,
// and the result is the right 00:00 UTC.
std::int64_t wall_to_utc_s(const common::time_zone& z, std::int64_t wall_s) {
    std::int64_t guess = wall_s - common::utc_offset_at(z, wall_s);
    return wall_s - common::utc_offset_at(z, guess);
}

// seconds_of_day is what the clock on the wall shows, not time elapsed since midnight; the two
// differ on a day when the clocks change.
std::int64_t local_us(const common::time_zone& z, common::civil_day day, std::int64_t seconds_of_day) {
    return wall_to_utc_s(z, day.days * common::k_s_per_day + seconds_of_day) * k_s;
}

// Rounded up to the second: Windows' C runtime keeps whole seconds only, and
// both builds must agree; rounding up keeps the time at or after the last line.
void set_mtime(const fs::path& p, std::int64_t utc_us) {
    using namespace std::chrono;
    // Adding k_s - 1 before the floored division rounds up: 10.2 s becomes 11 s, while exactly 10
    // s stays 10 s.
    std::int64_t s = common::floor_div(utc_us + k_s - 1, k_s);
    auto sys = sys_time<seconds>(seconds(s));
    std::error_code ec;
    fs::last_write_time(p, file_clock::from_sys(sys), ec);
    if (ec) throw std::runtime_error("impossible de dater " + common::path_text(p) + " : " + ec.message());
}

// Replaces any existing file. The stream's failure state is sticky, so the one test after close
// covers opening, writing and the final flush; testing before close would miss data still in the
// buffer.
void write_whole(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(p));
}

// Creates missing parents as well. A folder that already exists is not an error, so callers need
// not check first.
void make_dirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) throw std::runtime_error("impossible de créer le dossier " + common::path_text(p) + " : " + ec.message());
}

// ---------------------------------------------------------------------------
// The profile.

constexpr std::string_view k_code_cwds[] = {
    "C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-2\\Lea",
    "C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-2\\Lea\\src",
    "C:\\Users\\lea\\Documents\\Ostrane\\Boréal Énergie\\Challenge 3\\Lea",
    "C:\\Users\\lea\\Documents\\Ostrane\\Maison Verte\\challenge_1\\Lea\\outputs",
    "C:\\Users\\lea\\Documents\\Ostrane\\Atelier Nord\\challenge-4",
    "C:\\Users\\lea\\projets\\site-vitrine",
    "D:\\dev\\outil-facturation\\app",
    "C:\\Users\\lea\\Documents\\Ostrane",
};

// weight is relative to the sum of the table's weights. An empty string marks an unused place in
// folders.
struct folder_choice {
    int weight;
    std::array<std::string_view, 2> folders;
};

// What the collaborator opened in the desktop application.
constexpr folder_choice k_cowork_folders[] = {
    {30, {"C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-2\\Lea", ""}},
    {20, {"C:\\Users\\lea\\Documents\\Ostrane\\Boréal Énergie\\Challenge 3\\Lea", ""}},
    {15, {"C:\\Users\\lea\\Downloads", "C:\\Users\\lea\\Documents\\Ostrane\\Maison Verte\\challenge_1\\Lea"}},
    {15, {"C:\\Users\\lea\\Documents\\Ostrane\\Atelier Nord\\challenge-4\\Lea", "D:\\Docs"}},
    {10, {"C:\\Users\\lea\\Desktop", ""}},
    {10, {"", ""}},
};

constexpr std::string_view k_slug_a[] = {"quiet", "amber", "brisk", "gentle", "lucid", "vivid", "calm", "bold"};
constexpr std::string_view k_slug_b[] = {"falcon", "river", "meadow", "harbor", "cedar", "comet", "maple", "otter"};

// Claude Code names a project's folder after its working directory, every
// character other than a letter or a digit becoming "-".
std::string project_folder(std::string_view cwd) {
    // "Boréal Énergie" becomes "Bor-al--nergie": next_cp steps over all the bytes of an accented
    // letter, which therefore gives one dash, not one per byte.
    std::string out;
    for (std::size_t i = 0; i < cwd.size();) {
        // The cast to unsigned matters: std::isalnum is undefined for negative values, which bytes
        // above 0x7F can be in a plain char.
        auto c = static_cast<unsigned char>(cwd[i]);
        if (c < 0x80) {
            out += std::isalnum(c) ? static_cast<char>(c) : '-';
            ++i;
        } else {
            common::next_cp(cwd, i);
            out += '-';
        }
    }
    return out;
}

// One session as decided before any content exists. batch implies cowork, and when
// crosses_midnight is set start_s stays 0 and is not used: the start is worked out from the span
// later.
struct planned {
    common::civil_day day;
    bool cowork = false;
    bool batch = false;
    std::int64_t weight = 0;
    std::int64_t start_s = 0;  // desired start, seconds of the local day
    bool crosses_midnight = false;
};

// Cowork sessions are v21 four times in five, otherwise v22. Code sessions split 15, 15, 55 and 15
// percent over v1, v20, v21 and v22.
style pick_style(rng& r, bool cowork) {
    if (cowork) return r.chance(8000) ? style::v21 : style::v22;
    auto x = r.below(100);
    return x < 15 ? style::v1 : x < 30 ? style::v20 : x < 85 ? style::v21 : style::v22;
}

// Fills the session's fixed traits, drawing from its own generator. The order of the draws is part
// of the output: adding, removing or moving one changes everything drawn after it for the same
// seed. Paths are stored already escaped for JSON.
void setup_session(session& s, bool cowork, style st, const std::string& cwd_raw, const std::string& slug) {
    s.cowork = cowork;
    s.st = st;
    s.id = make_uuid(s.r);
    s.slug = slug;
    s.cwd_json = escaped(cwd_raw);
    static constexpr std::string_view v1s[] = {"1.0.24", "1.0.33", "1.0.35", "1.0.53"};
    static constexpr std::string_view v20s[] = {"2.0.14", "2.0.37", "2.0.55"};
    static constexpr std::string_view v21s[] = {"2.1.17", "2.1.39", "2.1.42"};
    switch (st) {
        case style::v1: s.version = s.r.pick(v1s); break;
        case style::v20: s.version = s.r.pick(v20s); break;
        case style::v21: s.version = s.r.pick(v21s); break;
        case style::v22: s.version = "2.1.114"; break;
    }
    static constexpr std::string_view models[] = {"claude-opus-4-6", "claude-sonnet-4-5-20250929",
                                                  "claude-haiku-4-5-20251001", "claude-opus-4-5-20251101"};
    s.model = s.r.pick(models);
    // Only Code sessions draw here, so the two products consume different amounts of the generator
    // from this point on.
    s.branch = cowork ? "" : (s.r.chance(7000) ? "main" : "feature/export-" + make_hex(s.r, 4));
    if (cowork) {
        s.sep = '/';
        s.files_root_json = escaped("/sessions/" + slug + "/mnt/Lea/");
        s.hook_cmd = "/usr/local/bin/session-hook";
    } else {
        s.sep = '\\';
        s.files_root_json = escaped(cwd_raw + "\\");
        s.hook_cmd = "powershell -NoProfile -File C:\\Users\\lea\\.claude\\hooks\\journal.ps1";
    }
    s.pre_hooks = static_cast<int>(s.r.range(0, 2));
    s.post_hooks = static_cast<int>(s.r.range(1, 5));
    s.stop_hooks = static_cast<int>(s.r.range(1, 3));
}

struct written_session {
    std::int64_t start_us = 0, end_us = 0;
    std::int64_t files = 0, bytes = 0, subagents = 0;
};

// Fits the session into its window, fills its times and writes its files.
written_session write_session(session& s, const fs::path& main_path, std::int64_t start_us,
                              std::int64_t earliest_us, std::int64_t latest_us) {
    // Both bounds are taken over the main file and the sub-agents, so that one shift and one scale
    // fit them all.
    std::int64_t lo = rel_min(s);
    std::int64_t span = rel_max(s) - lo;
    placement p{start_us, 1, 1};
    // Moving the start back is tried first, as it keeps the pauses intact. With a window ending at
    // 23:55, a three-hour session due at 22:00 starts at 20:55 instead, but never before
    // earliest_us.
    if (p.start_us + span > latest_us) p.start_us = std::max(earliest_us, latest_us - span);
    // Still too long for the whole window: the times are compressed. Twenty hours in a window from
    // 06:30 to 23:55 are scaled by 17 h 25 over 20 h. The test on span keeps den from being zero.
    if (p.start_us + span > latest_us && span > 0) {
        p.num = latest_us - p.start_us;
        p.den = span;
    }
    written_session w;
    w.start_us = p.start_us;
    // patch must run before the file is written, as until then the data holds only place holders.
    // Its result also gives the file's modification time.
    std::int64_t end = patch(s.main, p, lo);
    write_whole(main_path, s.main.data);
    set_mtime(main_path, end);
    w.end_us = end;
    w.files = 1;
    w.bytes = static_cast<std::int64_t>(s.main.data.size());
    for (auto& a : s.agents) {
        std::int64_t a_end = patch(a, p, lo);
        // a.rel is relative to the folder of the main transcript and may name subfolders, hence
        // make_dirs for each sub-agent.
        fs::path ap = main_path.parent_path() / a.rel;
        make_dirs(ap.parent_path());
        write_whole(ap, a.data);
        set_mtime(ap, a_end);
        w.end_us = std::max(w.end_us, a_end);
        ++w.files;
        ++w.subagents;
        w.bytes += static_cast<std::int64_t>(a.data.size());
    }
    return w;
}

// Times are in milliseconds here, against microseconds in the rest of the generator. Empty folder
// entries are skipped, so the choice of two empty strings gives an empty list.
std::string cowork_descriptor(const std::string& local_id, const std::string& title,
                              const folder_choice& folders, std::int64_t created_us, std::int64_t last_us) {
    json d = json::object();
    d["sessionId"] = local_id;
    d["title"] = std::string(common::cp_head(title, 60));
    d["createdAt"] = created_us / k_ms;
    d["lastActivityAt"] = last_us / k_ms;
    json list = json::array();
    for (auto f : folders.folders)
        if (!f.empty()) list.push_back(std::string(f));
    d["userSelectedFolders"] = list;
    return d.dump(2, ' ', false);
}

// An explicit size wins; otherwise the total follows the file count, ten sessions giving 5,000,000
// bytes.
std::int64_t total_of(const gen_options& o, std::int64_t files) {
    return o.size_bytes ? *o.size_bytes : files * DEFAULT_SESSION_BYTES;
}

}  // namespace

gen_result generate_profile(const fs::path& profile, const gen_options& opts) {
    // Later code divides by the number of days and dereferences the zone, so both are required
    // before anything is written.
    if (opts.days.empty() || !opts.tz) throw std::runtime_error("jours ou fuseau horaire manquants");
    const common::time_zone& zone = *opts.tz;
    auto n_days = static_cast<std::int64_t>(opts.days.size());
    // An explicit count comes first, then one derived from the size (20 MB gives 40 sessions),
    // then ten per day. At least one session is made whatever was asked.
    std::int64_t n_files = opts.files ? *opts.files
                           : opts.size_bytes ? std::max<std::int64_t>(1, *opts.size_bytes / DEFAULT_SESSION_BYTES)
                                             : n_days * DEFAULT_SESSIONS_PER_DAY;
    n_files = std::max<std::int64_t>(n_files, 1);
    std::int64_t total = total_of(opts, n_files);

    // The plan: which day, which product, how big, when.
    rng plan(derive_seed(opts.seed, 0));
    std::vector<planned> sessions(static_cast<std::size_t>(n_files));
    std::int64_t weights = 0;
    for (std::int64_t d = 0, i = 0; d < n_days; ++d) {
        // Cumulative bounds spread the remainder without losing a session: 10 sessions over 3 days
        // end at 3, 6 and 10, giving 3, 3 and 4. With fewer sessions than days, some days get
        // none.
        std::int64_t end = (d + 1) * n_files / n_days;
        std::int64_t on_day = end - i;
        // A batch needs at least three sessions on the day and has three or four, the first ones
        // of that day.
        std::int64_t batch = on_day >= 3 ? std::min<std::int64_t>(on_day, plan.range(3, 4)) : 0;
        std::int64_t batch_start = plan.range(9 * 3600, 15 * 3600);
        for (std::int64_t j = 0; i < end; ++i, ++j) {
            planned& p = sessions[static_cast<std::size_t>(i)];
            p.day = opts.days[static_cast<std::size_t>(d)];
            p.batch = j < batch;
            p.cowork = p.batch || plan.chance(3500);
            p.weight = draw(plan, k_session_weights);
            weights += p.weight;
            if (p.batch) {
                // Each session draws its own spacing, so a batch spans at most 3 * 240 seconds,
                // twelve minutes, after batch_start.
                p.start_s = batch_start + j * plan.range(20, 240);
            } else if (plan.chance(400) || (j + 1 == on_day && on_day >= 5)) {
                // Every busy day has evening work that runs past midnight.
                p.crosses_midnight = true;
            } else {
                // 45 percent start between 08:00 and 12:30, 45 percent between 13:30 and 18:30,
                // and the rest between 18:30 and 22:00.
                auto x = plan.below(100);
                p.start_s = x < 45 ? plan.range(8 * 3600, 12 * 3600 + 1800)
                            : x < 90 ? plan.range(13 * 3600 + 1800, 18 * 3600 + 1800)
                                     : plan.range(18 * 3600 + 1800, 22 * 3600);
            }
        }
    }

    const fs::path projects = profile / ".claude" / "projects";
    // Streams 0 and 1 of the seed serve the plan and these folder names; sessions start at 100, so
    // that their numbers never meet.
    rng ids(derive_seed(opts.seed, 1));
    const fs::path cowork_root = profile / "AppData" / "Roaming" / "Claude" / "local-agent-mode-sessions" /
                                 make_uuid(ids) / make_uuid(ids);
    make_dirs(projects);
    make_dirs(cowork_root);

    gen_result result;
    std::int64_t last_end_us = 0;
    std::vector<std::string> batch_prompt(opts.days.size());
    std::vector<std::set<std::string>> first_prompts(opts.days.size());
    for (std::size_t d = 0; d < opts.days.size(); ++d) {
        batch_prompt[d] = std::string(k_batch_prompts[(opts.seed + d) % std::size(k_batch_prompts)]);
        // Reserving the batch's request, even on a day without a batch, keeps an ordinary session
        // from drawing the same words.
        first_prompts[d].insert(batch_prompt[d]);
    }

    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const planned& p = sessions[i];
        session s(derive_seed(opts.seed, 100 + i));
        // A share of the total in proportion to the weight: weights 500 and 1500 split 10 MB into
        // 2.5 and 7.5 MB. The floor of 6000 bytes can push the sum above the total.
        s.budget = std::max<std::int64_t>(
            6000, static_cast<std::int64_t>(static_cast<__int128>(total) * p.weight / std::max<std::int64_t>(weights, 1)));
        std::size_t day_index =
            static_cast<std::size_t>(std::find(opts.days.begin(), opts.days.end(), p.day) - opts.days.begin());

        std::string slug = std::string(s.r.pick(k_slug_a)) + "-" + std::string(s.r.pick(k_slug_a)) +
                           "-" + std::string(s.r.pick(k_slug_b));
        std::string cwd = p.cowork ? "/sessions/" + slug : std::string(s.r.pick(k_code_cwds));
        setup_session(s, p.cowork, pick_style(s.r, p.cowork), cwd, slug);
        // Only the batch shares its first request: other sessions of the day
        // get one of their own, as people rarely type the same words twice.
        if (p.batch) {
            s.first_prompt = batch_prompt[day_index];
        } else {
            // insert reports whether the request is new for the day. After nine draws that all
            // collide, the session's index is appended, which no other session has.
            for (int attempt = 0;; ++attempt) {
                s.first_prompt = make_prompt(s);
                if (first_prompts[day_index].insert(s.first_prompt).second) break;
                if (attempt >= 8) {
                    s.first_prompt += " (" + std::to_string(i) + ")";
                    first_prompts[day_index].insert(s.first_prompt);
                    break;
                }
            }
        }
        // Must come before the placing below: the span is known only once all the lines are
        // generated.
        generate_session(s);

        // Where the session lies in its day.
        std::int64_t span = rel_max(s) - rel_min(s);
        // The ordinary window runs from 06:30 to 23:55 local time, which keeps a session that is
        // not meant to cross midnight within its day.
        std::int64_t day_start = local_us(zone, p.day, 6 * 3600 + 1800);
        std::int64_t latest = local_us(zone, p.day, 23 * 3600 + 3300);
        std::int64_t start = local_us(zone, p.day, p.start_s);
        if (p.crosses_midnight) {
            // Evening work that runs past midnight: up to an hour before it.
            std::int64_t midnight = local_us(zone, common::add_days(p.day, 1), 0);
            // Between 20 and 80 percent of the span falls before midnight, held between one minute
            // and one hour. A span of 100 minutes at 50 percent starts at 23:10; three hours at 50
            // percent would give 90 minutes and is cut to 60.
            std::int64_t before = std::min<std::int64_t>(span * s.r.range(20, 80) / 100, 60 * k_min);
            start = midnight - std::max<std::int64_t>(before, k_min);
            // Three hours past midnight is the limit; a session too long for that is moved back by
            // write_session, so it can start more than an hour before midnight.
            latest = midnight + 3 * 3600 * k_s;
        }

        fs::path main_path;
        fs::path local_dir;
        if (p.cowork) {
            std::string local_id = "local_" + make_uuid(s.r);
            local_dir = cowork_root / local_id;
            // Kept shallow: the identifiers above already take some 180
            // characters of a real profile's 260.
            main_path = local_dir / (s.id + ".jsonl");
        } else {
            main_path = projects / common::u8path(project_folder(cwd)) / (s.id + ".jsonl");
        }
        make_dirs(main_path.parent_path());
        written_session w = write_session(s, main_path, start, day_start, latest);
        last_end_us = std::max(last_end_us, w.end_us);
        result.files += w.files;
        result.bytes += w.bytes;
        if (!p.cowork && !p.batch && s.r.chance(500)) {
            // A resumed session: its file starts with a copy of the earlier one's lines, instants and all.
            fs::path copy = main_path.parent_path() / (make_uuid(s.r) + ".jsonl");
            // Reuses data that write_session has already patched, hence the identical instants.
            // Sub-agent files are not copied, and the copy counts as a file but not as another
            // session.
            write_whole(copy, s.main.data);
            set_mtime(copy, w.end_us);
            result.files += 1;
            result.bytes += static_cast<std::int64_t>(s.main.data.size());
        }
        result.subagent_files += w.subagents;
        (p.cowork ? result.sessions_cowork : result.sessions_code) += 1;

        if (p.cowork) {
            // The descriptor beside the session's folder, and the audit log
            // inside it that discovery must pass over.
            int total_w = 0;
            for (const auto& f : k_cowork_folders) total_w += f.weight;
            // Weighted choice: x is reduced by each weight until it falls inside one. With x = 55,
            // taking off 30 and 20 leaves 5, below 15, so the third entry is chosen.
            auto x = static_cast<int>(s.r.below(static_cast<std::uint64_t>(total_w)));
            const folder_choice* choice = &k_cowork_folders[0];
            for (const auto& f : k_cowork_folders) {
                if (x < f.weight) {
                    choice = &f;
                    break;
                }
                x -= f.weight;
            }
            fs::path descriptor = local_dir;
            // += appends to the folder's own name, giving a sibling "local_….json"; /= would put
            // the descriptor inside the folder.
            descriptor += ".json";
            write_whole(descriptor, cowork_descriptor(local_dir.filename().string(), s.title, *choice,
                                                      w.start_us, w.end_us));
            set_mtime(descriptor, w.end_us);
            std::string audit;
            for (int k = 0; k < 3; ++k) {
                // The template supplies the separators and has room for milliseconds only, so
                // format_utc must be called with micro false.
                char ts[] = "0000-00-00T00:00:00.000Z";
                format_utc(ts, w.start_us + k * k_s, false);
                audit += "{\"event\":\"tool_permission\",\"decision\":\"allow\",\"timestamp\":\"" + std::string(ts) + "\"}\n";
            }
            write_whole(local_dir / "audit.jsonl", audit);
            set_mtime(local_dir / "audit.jsonl", w.end_us);
            // Decoys are counted apart: neither they nor the descriptors enter result.files or
            // result.bytes, which therefore describe the transcripts alone.
            ++result.decoy_files;
        }
    }

    json manifest = json::object();
    manifest["seed"] = opts.seed;
    manifest["tz"] = zone.name;
    json days = json::array();
    for (auto d : opts.days) days.push_back(common::format_day(d));
    manifest["days"] = days;
    // What was really written, resumed copies and sub-agents included, not what the options asked
    // for.
    manifest["files"] = result.files;
    manifest["bytes"] = result.bytes;
    write_whole(profile / MANIFEST_NAME, common::dump_line(manifest));
    // Dated like the files it describes, so that the same seed gives the same
    // profile, times included, whenever it is made.
    set_mtime(profile / MANIFEST_NAME, last_end_us);
    return result;
}

gen_result generate_single_file(const fs::path& file, const gen_options& opts) {
    if (opts.days.empty() || !opts.tz) throw std::runtime_error("jours ou fuseau horaire manquants");
    const common::time_zone& zone = *opts.tz;
    std::int64_t total = opts.size_bytes ? *opts.size_bytes : 200 * BYTES_PER_MB;

    // One session resumed many times: parts of 0.5 to 4 MB spread evenly over
    // the working hours of the days.
    rng plan(derive_seed(opts.seed, 0));
    std::vector<std::int64_t> parts;
    for (std::int64_t sum = 0; sum < total;) {
        // The last part takes what remains and may be smaller than 500,000 bytes, so the parts add
        // up exactly to total.
        std::int64_t b = std::min(plan.range(500'000, 4'000'000), total - sum);
        parts.push_back(b);
        sum += b;
    }
    const std::int64_t day_open = 7 * 3600, day_close = 23 * 3600 + 1800;
    auto n_days = static_cast<std::int64_t>(opts.days.size());
    auto n_parts = static_cast<std::int64_t>(parts.size());

    // A bare file name has an empty parent path, and then there is no folder to create.
    if (file.has_parent_path()) make_dirs(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(file));

    // Holds the identity that all parts share. Each part has its own generator and would otherwise
    // draw another id, version, model and branch.
    session proto(derive_seed(opts.seed, 1));
    std::string cwd(proto.r.pick(k_code_cwds));
    setup_session(proto, false, style::v21, cwd, "steady-amber-harbor");

    gen_result result;
    std::string parent;
    std::int64_t latest = 0;
    for (std::int64_t i = 0; i < n_parts; ++i) {
        std::int64_t d = i * n_days / n_parts;
        // Both bounds round up, to agree with the rounding down of d. With 7 parts over 3 days,
        // days start at parts 0, 3 and 5, which gives 3, 2 and 2 parts.
        std::int64_t first = (d * n_parts + n_days - 1) / n_days;  // first part of that day
        std::int64_t next = ((d + 1) * n_parts + n_days - 1) / n_days;
        // The day's 16 h 30 are shared equally among its parts: three parts get 5 h 30 each.
        std::int64_t slot_s = (day_close - day_open) / std::max<std::int64_t>(next - first, 1);
        common::civil_day day = opts.days[static_cast<std::size_t>(d)];
        std::int64_t from = local_us(zone, day, day_open + (i - first) * slot_s);
        // A part may use only nine tenths of its slot, 4 h 57 out of 5 h 30, which leaves a pause
        // before the next one starts.
        std::int64_t to = from + slot_s * k_s * 9 / 10;

        session s(derive_seed(opts.seed, 100 + static_cast<std::uint64_t>(i)));
        setup_session(s, false, style::v21, cwd, "steady-amber-harbor");
        // Must follow setup_session, which has just overwritten these fields with the part's own
        // draws.
        s.id = proto.id;
        s.version = proto.version;
        s.model = proto.model;
        s.branch = proto.branch;
        // Only s.main is patched and written below, so sub-agents must not go to files of their
        // own.
        s.agent_files = false;
        // Carries the uuid of the previous part's last line into this one, so the chain of parents
        // runs through the whole file; it is empty for the first part.
        s.parent = parent;
        s.budget = parts[static_cast<std::size_t>(i)];
        generate_session(s);
        parent = s.parent;

        std::int64_t lo = rel_min(s), span = rel_max(s) - lo;
        placement p{from, 1, 1};
        // Unlike write_session, the start never moves, since that would run into the previous
        // part; a part that is too long is only compressed.
        if (span > to - from) {
            p.num = to - from;
            p.den = span;
        }
        latest = std::max(latest, patch(s.main, p, lo));
        // Each part is written and then dropped, so memory holds one part at a time whatever the
        // size of the file.
        out.write(s.main.data.data(), static_cast<std::streamsize>(s.main.data.size()));
        result.bytes += static_cast<std::int64_t>(s.main.data.size());
    }
    out.close();
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(file));
    // Set after close, because a later write to the file would change its modification time again.
    set_mtime(file, latest);
    result.files = 1;
    result.sessions_code = 1;
    return result;
}

}  // namespace tavelin::bench
