// tavelin-gen-transcripts: lays out a throw-away profile of synthetic
// transcripts, or writes one big transcript, for the benchmarks and tests.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/env.h"
#include "transcript_gen.h"

namespace tavelin::bench {

namespace {

constexpr const char* k_usage =
    "usage : tavelin-gen-transcripts (--profile DOSSIER --days AAAA-MM-JJ[,AAAA-MM-JJ...] | --single-file FICHIER\n"
    "                                [--days ...]) [--seed N] [--size-mb M] [--files N] [--tz ZONE]\n";

constexpr const char* k_help =
    "\nGénère des transcripts synthétiques réalistes (mêmes options et même graine : mêmes octets).\n\n"
    "options :\n"
    "  --profile DOSSIER     profil Windows jetable : .claude/projects et AppData/Roaming/Claude/...\n"
    "  --single-file FICHIER un seul gros transcript (banc d'essai du lecteur)\n"
    "  --days JOURS          jours d'activité, séparés par des virgules (profil : obligatoire ;\n"
    "                        fichier unique : 2025-03-10 par défaut)\n"
    "  --seed N              graine (1 par défaut)\n"
    "  --size-mb M           taille totale approximative, en millions d'octets (décimales permises)\n"
    "  --files N             nombre de sessions (transcripts principaux)\n"
    "  --tz ZONE             fuseau horaire IANA des jours (Europe/Sofia par défaut)\n"
    "  -h, --help            afficher cette aide et quitter\n";

// "12", "0.5", "200.25": millions of bytes, read exactly.
std::optional<std::int64_t> parse_mb(std::string_view s) {
    // scale is the weight of the last decimal read: it starts at a whole million and falls tenfold
    // per digit, so "0.5" gives frac = 5 * 100000 = 500000 bytes with no floating point.
    std::int64_t whole = 0, frac = 0, scale = BYTES_PER_MB;
    std::size_t i = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) {
        whole = whole * 10 + (s[i] - '0');
        // Testing after each digit keeps whole at 10,000,000 or less when the loop goes on, so
        // neither the next multiplication by ten nor the product with BYTES_PER_MB can overflow 64
        // bits.
        if (whole > 10'000'000) return std::nullopt;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, digits = true) {
            // Once scale is down to 1, further decimals are read but dropped: "1.0000009" is
            // 1000000 bytes.
            if (scale >= 10) {
                scale /= 10;
                frac += (s[i] - '0') * scale;
            }
        }
    }
    // digits is set by either loop, so ".5" and "5." pass while "" and "." do not. Stopping before
    // the end means a stray character, as in "12MB" or "-3".
    if (!digits || i != s.size()) return std::nullopt;
    std::int64_t bytes = whole * BYTES_PER_MB + frac;
    // A size that comes to zero bytes, such as "0" or "0.0000001", is refused too.
    if (bytes <= 0) return std::nullopt;
    return bytes;
}

// Exit code 2 stands for a bad command line; gen_main returns 1 when the generation itself fails.
int fail(const std::string& message) {
    platform::write_stderr(k_usage);
    platform::write_stderr("tavelin-gen-transcripts : erreur : " + message + "\n");
    return 2;
}

// Parses all the options before judging how they combine, so their order is free and a repeated
// option replaces its earlier value. Nothing is written to disk until the days and the zone have
// been accepted.
int gen_main(const std::vector<std::string>& args) {
    std::optional<std::string> profile, single, days_text, tz_name;
    gen_options opts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            platform::write_stdout(std::string(k_usage) + k_help);
            return 0;
        }
        std::string name = a, value;
        bool inline_value = false;
        // Accepts "--seed=5" as well as "--seed 5". The cut is at the first '=', so a value may
        // hold others, and inline_value keeps an empty "--seed=" from taking the next argument as
        // its value.
        if (auto eq = a.find('='); common::starts_with(a, "--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_value = true;
        }
        static constexpr std::string_view known[] = {"--profile", "--single-file", "--days", "--seed",
                                                     "--size-mb", "--files",       "--tz"};
        // Checked before a value is fetched, so that an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (std::find(std::begin(known), std::end(known), name) == std::end(known))
            return fail("argument non reconnu : " + a);
        if (!inline_value) {
            if (i + 1 >= args.size()) return fail("l'option " + name + " attend une valeur");
            value = args[++i];
        }
        if (name == "--profile") profile = value;
        else if (name == "--single-file") single = value;
        else if (name == "--days") days_text = value;
        else if (name == "--tz") tz_name = value;
        else if (name == "--size-mb") {
            auto b = parse_mb(value);
            if (!b) return fail("taille invalide : " + value);
            opts.size_bytes = b;
        } else {
            auto n = common::parse_int(value);
            // Only --seed and --files get this far, the other known names having been handled
            // above. A seed may be 0, a file count starts at 1.
            if (!n || *n < (name == "--seed" ? 0 : 1)) return fail("nombre invalide pour " + name + " : " + value);
            if (name == "--seed") opts.seed = static_cast<std::uint64_t>(*n);
            else opts.files = *n;
        }
    }
    // Equal flags mean that both modes were given or neither; exactly one is required.
    if (profile.has_value() == single.has_value())
        return fail("indiquez soit --profile, soit --single-file");
    if (profile && !days_text) return fail("--days est obligatoire avec --profile");

    std::string days = days_text.value_or(DEFAULT_DAY);
    // The bound is <= so that an empty piece after a trailing comma still reaches parse_day. For
    // "2025-03-10,2025-03-11" (21 characters) the pieces start at 0 and 11, then start becomes 22
    // and the loop ends.
    for (std::size_t start = 0; start <= days.size();) {
        std::size_t end = days.find(',', start);
        if (end == std::string::npos) end = days.size();
        auto day = common::parse_day(common::trim(std::string_view(days).substr(start, end - start)));
        if (!day) return fail("jour invalide (AAAA-MM-JJ attendu) : " + days.substr(start, end - start));
        opts.days.push_back(*day);
        start = end + 1;
    }
    // std::unique drops only neighbouring duplicates, hence the sort first. The generators thus
    // get each day once, in ascending order.
    std::sort(opts.days.begin(), opts.days.end());
    opts.days.erase(std::unique(opts.days.begin(), opts.days.end()), opts.days.end());

    std::string zone = tz_name.value_or(DEFAULT_ZONE);
    opts.tz = common::find_zone(zone);
    if (!opts.tz) return fail("fuseau horaire inconnu : " + zone);

    try {
        gen_result r = profile ? generate_profile(common::u8path(*profile), opts)
                               : generate_single_file(common::u8path(*single), opts);
        std::string msg = std::to_string(r.files) + " transcript(s) écrit(s), " + std::to_string(r.bytes) +
                          " octets (" + std::to_string(r.sessions_code) + " session(s) Claude Code, " +
                          std::to_string(r.sessions_cowork) + " Cowork, " + std::to_string(r.subagent_files) +
                          " fichier(s) de sous-agent, " + std::to_string(r.decoy_files) + " journal(aux) d'audit).\n";
        platform::write_stdout(msg);
        return 0;
    } catch (const std::exception& e) {
        platform::write_stderr(std::string("tavelin-gen-transcripts : erreur : ") + e.what() + "\n");
        return 1;
    }
}

}  // namespace
}  // namespace tavelin::bench

int main(int argc, char** argv) {
    return tavelin::bench::gen_main(tavelin::platform::command_line(argc, argv));
}
