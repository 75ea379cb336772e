#include "transcript_gen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "build_settings.h"
#include "common/json_form.h"
#include "common/text.h"

namespace tavelin::bench {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t k_ms = 1'000;
constexpr std::int64_t k_s = 1'000'000;
constexpr std::int64_t k_min = 60 * k_s;

// ---------------------------------------------------------------------------
// Random numbers: xoshiro256** seeded through splitmix64. The standard
// distributions differ between standard libraries, these do not.

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct rng {
    std::uint64_t s[4];
    explicit rng(std::uint64_t seed) {
        for (auto& v : s) v = splitmix(seed);
    }
    std::uint64_t next() {
        std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    std::uint64_t below(std::uint64_t n) {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
    }
    // Probability in parts per ten thousand.
    bool chance(int per_10k) { return below(10'000) < static_cast<std::uint64_t>(per_10k); }
    template <class C>
    const auto& pick(const C& items) {
        return items[below(std::size(items))];
    }
};

// A session's own generator depends only on the seed and its number, so that
// adding a session never changes the others.
std::uint64_t derive_seed(std::uint64_t seed, std::uint64_t n) {
    std::uint64_t x = seed ^ (n * 0xD1B54A32D192ED03ULL);
    return splitmix(x);
}

struct bucket {
    int weight;
    std::int64_t lo, hi;
};

std::int64_t draw(rng& r, std::span<const bucket> table) {
    int total = 0;
    for (const auto& b : table) total += b.weight;
    auto x = static_cast<int>(r.below(static_cast<std::uint64_t>(total)));
    for (const auto& b : table) {
        if (x < b.weight) return r.range(b.lo, b.hi);
        x -= b.weight;
    }
    return table.back().lo;
}

// ---------------------------------------------------------------------------
// Sizes, shaped on the measured corpus: most lines are small, tool results
// have a long tail up to several megabytes.

// Text of a tool result, in bytes.
constexpr bucket k_result_sizes[] = {
    {4500, 80, 900},          {2500, 900, 3000},        {1900, 3000, 12000},   {800, 12000, 40000},
    {70, 40000, 150000},      {30, 150000, 700000},     {8, 700000, 2500000},
};
// Results inside sub-agents are smaller: they are summarised for the parent.
constexpr bucket k_sub_result_sizes[] = {{6000, 80, 1500}, {3000, 1500, 8000}, {1000, 8000, 40000}};
// Share of the average session size, in thousandths.
constexpr bucket k_session_weights[] = {{3500, 60, 300}, {3500, 300, 1000}, {2000, 1000, 2500}, {800, 2500, 6000},
                                        {200, 6000, 15000}};
// Tool calls per turn.
constexpr bucket k_tool_calls[] = {{1000, 0, 0}, {3500, 1, 3}, {3500, 4, 8}, {1500, 9, 20}, {500, 21, 40}};
// Pauses between turns: mostly under five minutes, often over.
constexpr bucket k_pauses_s[] = {{7000, 20, 290}, {3000, 310, 2700}};
// Base64 images pasted in a prompt.
constexpr bucket k_image_sizes[] = {{7000, 40000, 250000}, {3000, 250000, 1100000}};

// ---------------------------------------------------------------------------
// JSON text.

void escape_into(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
}

std::string escaped(std::string_view s) {
    std::string out;
    escape_into(out, s);
    return out;
}

void quoted(std::string& out, std::string_view s) {
    out += '"';
    escape_into(out, s);
    out += '"';
}

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    int n = 0;
    bool neg = v < 0;
    std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) out += '-';
    while (n) out += buf[--n];
}

constexpr char k_b62[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_b62(std::string& out, rng& r, int n) {
    for (int i = 0; i < n; ++i) out += k_b62[r.below(62)];
}

void append_b64(std::string& out, rng& r, std::int64_t n) {
    out.reserve(out.size() + static_cast<std::size_t>(n));
    while (n > 0) {
        std::uint64_t x = r.next();
        for (int k = 0; k < 10 && n > 0; ++k, --n, x >>= 6) out += k_b64[x & 63];
    }
}

std::string make_uuid(rng& r) {
    static constexpr char hex[] = "0123456789abcdef";
    std::uint64_t a = r.next(), b = r.next();
    std::string u(36, '-');
    int k = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        std::uint64_t& src = k < 16 ? a : b;
        u[static_cast<std::size_t>(i)] = hex[src & 15];
        src >>= 4;
        ++k;
    }
    u[14] = '4';
    u[19] = hex[8 + (b & 3)];
    return u;
}

std::string make_hex(rng& r, int n) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += hex[r.below(16)];
    return s;
}

// ---------------------------------------------------------------------------
// Word lists and text pools.

constexpr std::string_view k_clients[] = {"ClientA", "Boréal Énergie", "Maison Verte", "Atelier Nord", "Lumen & Fils"};
constexpr std::string_view k_docs[] = {"rapport-final.docx", "synthese_T1.md", "budget 2025.xlsx", "devis-0423.pdf",
                                       "notes réunion.txt", "cahier des charges v3.docx", "présentation COPIL.pptx",
                                       "export_clients.csv"};
constexpr std::string_view k_code_files[] = {"src\\export.py", "src\\totals.ts", "tests\\test_totals.py", "README.md",
                                             "package.json", "app\\models\\facture.rb", "scripts\\import.ps1",
                                             "src\\components\\Tableau.tsx"};
constexpr std::string_view k_words_fr[] = {
    "le",       "la",        "les",       "des",        "une",         "pour",      "avec",      "dans",
    "rapport",  "client",    "échéance",  "données",    "à",           "vérifier",  "synthèse",  "réunion",
    "équipe",   "livrable",  "tableau",   "écart",      "prévisionnel", "trimestre", "commande",  "facture",
    "relance",  "décision",  "priorité",  "été",        "validé",      "reporté",   "coût",      "hausse",
    "baisse",   "fournisseur", "délai",   "qualité",    "présentation", "sommaire", "annexe",    "révision",
    "stratégie", "objectif", "résultat",  "chiffre",    "d'affaires",  "marge",     "prévoir",   "mettre",
    "jour",     "semaine",   "après",     "très",       "déjà",        "où",        "côté",      "cœur"};
constexpr std::string_view k_words_en[] = {
    "the",    "export",  "module",  "returns", "rows",    "when",    "file",    "is",     "empty",  "test",
    "fails",  "because", "of",      "timezone", "offset", "parser",  "invoice", "total",  "value",  "cache",
    "update", "config",  "missing", "field",   "request", "handler", "retry",   "after",  "error",  "build"};
constexpr std::string_view k_idents[] = {"total", "rows", "invoice", "client", "amount", "items", "result",
                                         "config", "lignes", "montant", "remise", "échéance", "path", "ctx"};

// Lines of file content, logs and tables, escaped once: tool results are cut
// from this pool so that megabytes of output cost a copy, not a formatting.
struct text_pool {
    std::string escaped;
    std::vector<std::uint32_t> starts;  // line offsets, then the end
    std::size_t lines() const { return starts.size() - 1; }
};

std::string pool_line(rng& r) {
    std::string s;
    auto word = [&](const auto& list) { return std::string(r.pick(list)); };
    switch (r.below(7)) {
        case 0:
        case 1: {  // prose
            int n = static_cast<int>(r.range(6, 18));
            for (int i = 0; i < n; ++i) s += (i ? " " : "") + word(k_words_fr);
            s += r.chance(5000) ? "." : " ;";
            if (r.chance(300)) s += " \xc2\xab voir annexe \xc2\xbb";
            break;
        }
        case 2: {  // code
            std::string a = word(k_idents), b = word(k_idents);
            switch (r.below(4)) {
                case 0: s = "    const " + a + " = " + b + ".reduce((s, it) => s + it." + a + ", 0);"; break;
                case 1: s = "def compute_" + a + "(" + b + ", tz=None):"; break;
                case 2: s = "        if " + a + " is None or not " + b + ":\n            return []"; break;
                default: s = "    // " + word(k_words_en) + " " + word(k_words_en) + " \"" + a + "\" -> " + b;
            }
            break;
        }
        case 3: {  // log line, sometimes coloured
            s = "2025-03-";
            s += std::to_string(10 + r.below(18)) + " " + std::to_string(10 + r.below(12)) + ":" +
                 std::to_string(10 + r.below(50)) + ":" + std::to_string(10 + r.below(50));
            s += r.chance(1500) ? " \x1b[33mWARN\x1b[0m " : " INFO ";
            s += word(k_words_en) + ": " + std::to_string(r.below(5000)) + " lignes écrites dans " + word(k_docs);
            break;
        }
        case 4: {  // table row
            s = std::to_string(1000 + r.below(9000)) + ";" + std::string(r.pick(k_clients)) + ";" +
                std::to_string(r.below(100000)) + "," + std::to_string(10 + r.below(90)) + ";EUR;2025-0" +
                std::to_string(1 + r.below(9)) + "-1" + std::to_string(r.below(10));
            break;
        }
        case 5: {  // English prose
            int n = static_cast<int>(r.range(5, 14));
            for (int i = 0; i < n; ++i) s += (i ? " " : "") + word(k_words_en);
            break;
        }
        default:
            s = "C:\\Users\\lea\\Documents\\Ostrane\\" + std::string(r.pick(k_clients)) + "\\" +
                word(k_docs) + ":" + std::to_string(1 + r.below(400)) + ":  " + word(k_idents) + " = " +
                word(k_idents) + "(\"" + word(k_words_fr) + "\")";
    }
    return s;
}

const text_pool& filler_pool() {
    static const text_pool pool = [] {
        text_pool p;
        rng r(0x7A5E11CAFEULL);
        for (int i = 0; i < 4000; ++i) {
            p.starts.push_back(static_cast<std::uint32_t>(p.escaped.size()));
            escape_into(p.escaped, pool_line(r));
        }
        p.starts.push_back(static_cast<std::uint32_t>(p.escaped.size()));
        return p;
    }();
    return pool;
}

// Appends about n bytes of escaped multi-line text; `numbered` prefixes the
// lines the way file reads show them ("     12→").
void append_filler(std::string& out, rng& r, std::int64_t n, bool numbered) {
    const text_pool& p = filler_pool();
    std::size_t i = r.below(p.lines());
    std::size_t target = out.size() + static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    out.reserve(target + 512);
    std::int64_t line_no = 1;
    while (out.size() < target) {
        if (numbered) {
            std::string num = std::to_string(line_no++);
            if (num.size() < 6) out.append(6 - num.size(), ' ');
            out += num;
            out += "\xe2\x86\x92";
        }
        out.append(p.escaped, p.starts[i], p.starts[i + 1] - p.starts[i]);
        out += "\\n";
        i = (i + 1) % p.lines();
    }
}

// ---------------------------------------------------------------------------
// Requests typed by the collaborator.

constexpr std::string_view k_prompts_fr[] = {
    "Peux-tu relire le livrable {d} pour {c} et me signaler les incohérences ?",
    "Prépare une synthèse en cinq points des échanges avec {c} cette semaine.",
    "Rédige un e-mail de relance pour {c} au sujet du devis n°{n}.",
    "Analyse le fichier {d} et fais-moi un tableau des écarts par rapport au budget.",
    "Corrige la mise en forme du rapport (titres, numérotation, sommaire) sans toucher au fond.",
    "Reprends la présentation pour le comité de pilotage : 8 diapositives maximum, ton factuel.",
    "Compare les deux versions du cahier des charges et liste ce qui a changé pour {c}.",
    "Pourquoi le script d'export échoue-t-il sur les fichiers avec des accents ?",
    "Ajoute des tests pour la fonction de calcul des remises et vérifie les cas limites.",
    "Fais le point sur ce qui reste à faire pour le challenge {n} et propose un planning.",
    "Génère le compte rendu de la réunion d'hier à partir de mes notes ci-dessous.",
    "Vérifie que les montants du tableau {d} correspondent bien aux factures de {c}.",
    "Écris une fonction Python qui fusionne les CSV du dossier données/ et supprime les doublons.",
    "Mets à jour le README avec les nouvelles étapes d'installation.",
    "Trouve pourquoi le total du trimestre ne tombe pas juste (écart de {n} €).",
    "Traduis ce paragraphe en anglais en gardant le vocabulaire métier de {c}.",
};
constexpr std::string_view k_prompts_en[] = {
    "Refactor the export module so that it streams rows instead of loading the whole file.",
    "Why does the build fail on Windows? The log is below.",
    "Write unit tests for the invoice parser, including malformed dates.",
    "Summarize the open issues for {c} and draft a reply to their last email.",
    "Can you check the diff and tell me if anything looks risky?",
    "Fix the failing test in tests/test_totals.py",
    "Add a --dry-run flag that prints what would be uploaded.",
    "Rename the {d} columns to match the new template and keep the old names in a comment.",
};
constexpr std::string_view k_short_replies[] = {
    "continue", "ok vas-y", "oui", "merci, c'est parfait 👍", "non, garde l'ancienne formulation",
    "yes, go ahead", "parfait, on passe à la suite", "recommence sans les emojis 🙏", "stop"};
constexpr std::string_view k_context_fr[] = {
    "C'est pour la réunion de demain matin.", "Le fichier est dans le dossier partagé.",
    "Garde le même ton que la dernière fois.", "Fais court, deux pages maximum.",
    "Le client attend une réponse avant vendredi.", "Mets les chiffres en k€.",
    "Utilise le modèle de l'équipe.", "Signale-moi tout ce qui te paraît douteux.",
    "Pas besoin d'annexes.", "Je relirai ensuite avec Paul.", "Cite tes sources.",
    "Commence par les points bloquants."};
constexpr std::string_view k_context_en[] = {
    "Keep the public API unchanged.", "Run the tests when you are done.", "No new dependencies please.",
    "This is blocking the release.", "Explain what you change.", "Keep it short."};
// The same first request, sent to several sessions at once.
constexpr std::string_view k_batch_prompts[] = {
    "Pour chaque fichier du dossier, prépare une fiche de synthèse d'une page au format Word.",
    "Analyse les retours clients du trimestre et classe-les par thème, avec un exemple pour chacun.",
    "Relis chaque contrat du dossier et liste les clauses de résiliation et leurs préavis.",
};

std::string fill_template(std::string_view tpl, rng& r) {
    std::string out;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] == '{' && i + 2 < tpl.size() && tpl[i + 2] == '}') {
            char k = tpl[i + 1];
            if (k == 'c') out += r.pick(k_clients);
            else if (k == 'd') out += r.pick(k_docs);
            else out += std::to_string(r.range(1, 12) * (r.chance(3000) ? 100 : 1));
            i += 2;
        } else {
            out += tpl[i];
        }
    }
    return out;
}

// A block of pasted notes or a log, making a request of a few thousand characters.
std::string pasted_block(rng& r) {
    std::string s = "\n\n";
    int n = static_cast<int>(r.range(4, 45));
    for (int i = 0; i < n; ++i) s += "- " + pool_line(r) + "\n";
    return s;
}

// ---------------------------------------------------------------------------
// A session being written. Timestamps are written as fixed-width place
// holders and filled in once the session's span is known, so that a session
// can be fitted into its day whatever its length turned out to be.

struct slot {
    std::size_t offset;
    std::int64_t rel_us;
    bool micro;
};

struct out_file {
    fs::path rel;  // relative to the main transcript's folder ("" for the main file)
    std::string data;
    std::vector<slot> slots;
};

enum class style { v1, v20, v21, v22 };

struct session {
    explicit session(std::uint64_t seed) : r(seed) {}
    rng r;
    bool cowork = false;
    style st = style::v21;
    bool agent_files = true;  // sub-agents in files of their own
    std::string id, cwd_json, version, branch, slug, model;
    std::string files_root_json;  // where the files of tool inputs lie, escaped, with a final separator
    char sep = '\\';
    std::string parent;  // uuid of the previous line of the main file
    std::int64_t clock = 0;
    std::int64_t budget = 0;
    std::string first_prompt;  // chosen by the plan: shared within a batch, unique otherwise
    int pre_hooks = 0, post_hooks = 0, stop_hooks = 0;
    std::string hook_cmd;
    out_file main;
    std::vector<out_file> agents;
    int turns = 0;
    std::string title;  // the first request, which the desktop application shows
    std::string last_prompt;
    std::string block;  // scratch for one content block
    std::int64_t written() const {
        std::int64_t n = static_cast<std::int64_t>(main.data.size());
        for (const auto& a : agents) n += static_cast<std::int64_t>(a.data.size());
        return n;
    }
    bool over_budget() const { return written() >= budget; }
};

// Where the lines being written go: the main file, a sub-agent's file, or a
// buffer of side-chain lines that lands in the main file later.
struct sink {
    out_file* f;
    bool sidechain;
    std::string agent_id;
    std::string* parent;
};

constexpr std::string_view k_placeholder_ms = "0000-00-00T00:00:00.000Z";
constexpr std::string_view k_placeholder_us = "0000-00-00T00:00:00.000000Z";

// The current time of the session, written as a place holder. A few lines
// carry a time slightly earlier than the line before them, as real
// transcripts do.
void stamp(session& s, out_file& f, std::int64_t rel) {
    if (s.r.chance(40) && rel > 3 * k_s) rel -= s.r.range(30 * k_ms, 1500 * k_ms);
    bool micro = s.st == style::v1 && s.r.chance(20);
    f.data += '"';
    f.slots.push_back({f.data.size(), rel, micro});
    f.data += micro ? k_placeholder_us : k_placeholder_ms;
    f.data += '"';
}

void tick(session& s, std::int64_t lo_ms, std::int64_t hi_ms) { s.clock += s.r.range(lo_ms, hi_ms) * k_ms; }

// The members every message line starts with.
std::string open_line(session& s, sink& k) {
    std::string uuid = make_uuid(s.r);
    std::string& d = k.f->data;
    d += "{\"parentUuid\":";
    if (k.parent->empty()) d += "null";
    else quoted(d, *k.parent);
    d += k.sidechain ? ",\"isSidechain\":true" : ",\"isSidechain\":false";
    d += ",\"userType\":\"external\",\"cwd\":\"";
    d += s.cwd_json;
    d += "\",\"sessionId\":\"";
    d += s.id;
    d += "\",\"version\":\"";
    d += s.version;
    d += '"';
    if (s.st != style::v1) {
        d += ",\"gitBranch\":";
        quoted(d, s.branch);
    }
    if (!k.agent_id.empty()) {
        d += ",\"agentId\":\"";
        d += k.agent_id;
        d += '"';
    }
    if (s.st >= style::v21 && !s.slug.empty()) {
        d += ",\"slug\":\"";
        d += s.slug;
        d += '"';
    }
    return uuid;
}

void close_line(session& s, sink& k, const std::string& uuid, std::int64_t rel) {
    std::string& d = k.f->data;
    d += ",\"uuid\":\"";
    d += uuid;
    d += "\",\"timestamp\":";
    stamp(s, *k.f, rel);
    d += "}\n";
    *k.parent = uuid;
}

// A user line whose content is already JSON (a string or a list); `extra` is
// appended after the message, starting with a comma.
void user_line(session& s, sink& k, std::string_view content_json, std::string_view extra = {}) {
    std::string uuid = open_line(s, k);
    std::string& d = k.f->data;
    d += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":";
    d += content_json;
    d += '}';
    d += extra;
    close_line(s, k, uuid, s.clock);
}

void user_text(session& s, sink& k, std::string_view text, std::string_view extra = {}) {
    std::string c;
    quoted(c, text);
    user_line(s, k, c, extra);
}

struct response {
    std::string msg_id, req_id;
};

response new_response(session& s) {
    response r;
    r.msg_id = "msg_01";
    append_b62(r.msg_id, s.r, 22);
    r.req_id = "req_011C";
    append_b62(r.req_id, s.r, 20);
    return r;
}

// One assistant line holding one block (s.block); one response is spread
// over several such lines that share its ids.
void assistant_line(session& s, sink& k, const response& resp, std::string_view stop) {
    std::string uuid = open_line(s, k);
    std::string& d = k.f->data;
    d += ",\"message\":{\"model\":\"";
    d += s.model;
    d += "\",\"id\":\"";
    d += resp.msg_id;
    d += "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[";
    d += s.block;
    d += "],\"stop_reason\":";
    d += stop;
    d += ",\"stop_sequence\":null,\"usage\":{\"input_tokens\":";
    append_int(d, s.r.range(1, 12));
    d += ",\"cache_creation_input_tokens\":";
    append_int(d, s.r.range(0, 30000));
    d += ",\"cache_read_input_tokens\":";
    append_int(d, s.r.range(10000, 180000));
    d += ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":0,\"ephemeral_1h_input_tokens\":0},\"output_tokens\":";
    append_int(d, s.r.range(1, 4000));
    d += ",\"service_tier\":\"standard\"}},\"requestId\":\"";
    d += resp.req_id;
    d += "\",\"type\":\"assistant\"";
    close_line(s, k, uuid, s.clock);
}

void text_block(session& s, std::int64_t chars) {
    s.block = "{\"type\":\"text\",\"text\":\"";
    if (chars < 120) {
        s.block += s.r.chance(5000) ? "Je regarde le fichier." : "Let me check the tests first.";
    } else {
        append_filler(s.block, s.r, chars, false);
    }
    s.block += "\"}";
}

void thinking_block(session& s) {
    s.block = "{\"type\":\"thinking\",\"thinking\":\"";
    append_filler(s.block, s.r, s.r.range(60, 1200), false);
    s.block += "\",\"signature\":\"";
    append_b64(s.block, s.r, s.r.range(200, 700));
    s.block += "\"}";
}

// Progress lines (2.1 sessions) and hook attachments (later ones).
void hook_line(session& s, std::string_view event, std::string_view tool, const std::string& tool_use_id) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    std::string hook_name = std::string(event) + (tool.empty() ? "" : ":") + std::string(tool);
    if (s.st == style::v22) {
        d += ",\"type\":\"attachment\",\"attachment\":{\"type\":\"hook_success\",\"hookName\":";
        quoted(d, hook_name);
        d += ",\"toolUseID\":\"";
        d += tool_use_id;
        d += "\",\"hookEvent\":\"";
        d += event;
        d += "\",\"content\":\"\",\"stdout\":\"\",\"stderr\":\"\",\"exitCode\":0,\"command\":";
        quoted(d, s.hook_cmd);
        d += ",\"durationMs\":";
        append_int(d, s.r.range(8, 900));
        d += '}';
    } else {
        d += ",\"type\":\"progress\",\"data\":{\"type\":\"hook_progress\",\"hookEvent\":\"";
        d += event;
        d += "\",\"hookName\":";
        quoted(d, hook_name);
        d += ",\"command\":";
        quoted(d, s.hook_cmd);
        d += "},\"parentToolUseID\":\"";
        d += tool_use_id;
        d += "\",\"toolUseID\":\"";
        d += tool_use_id;
        d += '"';
    }
    close_line(s, k, uuid, s.clock);
}

void hooks(session& s, std::string_view event, std::string_view tool, const std::string& id, int n) {
    if (s.st < style::v21) return;
    // Later versions record only the hooks that printed something.
    if (s.st == style::v22) n = s.r.chance(1000) ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        tick(s, 5, 250);
        hook_line(s, event, tool, id);
    }
}

void bash_progress(session& s, const std::string& tool_use_id, int seconds) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"progress\",\"data\":{\"type\":\"bash_progress\",\"output\":\"";
    append_filler(d, s.r, s.r.range(10, 60), false);
    d += "\",\"fullOutput\":\"";
    append_filler(d, s.r, s.r.range(20, 80 + 10 * seconds), false);
    d += "\",\"elapsedTimeSeconds\":";
    append_int(d, seconds);
    d += ",\"totalLines\":";
    append_int(d, s.r.range(1, 400));
    d += ",\"timeoutMs\":120000},\"toolUseID\":\"bash-progress-";
    append_int(d, seconds);
    d += "\",\"parentToolUseID\":\"";
    d += tool_use_id;
    d += '"';
    close_line(s, k, uuid, s.clock);
}

// A line of a sub-agent echoed into the main file while the sub-agent runs.
enum class nested { prompt, assistant, result };

void agent_progress(session& s, const std::string& tool_use_id, const std::string& agent_id, nested what,
                    const std::string& prompt_json) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"progress\",\"data\":{\"message\":{\"type\":";
    if (what == nested::prompt) {
        d += "\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":";
        d += prompt_json;
        d += "}]}";
    } else if (what == nested::result) {
        d += "\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_01";
        append_b62(d, s.r, 22);
        d += "\",\"type\":\"tool_result\",\"content\":\"";
        append_filler(d, s.r, draw(s.r, k_sub_result_sizes), false);
        d += "\"}]}";
    } else {
        d += "\"assistant\",\"message\":{\"model\":\"";
        d += s.model;
        d += "\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[";
        d += s.block;
        d += "]}";
    }
    d += ",\"uuid\":\"";
    d += make_uuid(s.r);
    d += "\",\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += "},\"normalizedMessages\":[],\"type\":\"agent_progress\",\"prompt\":";
    d += prompt_json;
    d += ",\"agentId\":\"";
    d += agent_id;
    d += "\"},\"toolUseID\":\"agent_";
    d += tool_use_id;
    d += "\",\"parentToolUseID\":\"";
    d += tool_use_id;
    d += '"';
    close_line(s, k, uuid, s.clock);
}

void system_line(session& s, std::string_view subtype, std::string_view body) {
    sink k{&s.main, false, "", &s.parent};
    std::string uuid = open_line(s, k);
    std::string& d = s.main.data;
    d += ",\"type\":\"system\",\"subtype\":\"";
    d += subtype;
    d += '"';
    d += body;
    d += ",\"isMeta\":false,\"level\":\"suggestion\"";
    close_line(s, k, uuid, s.clock);
}

void snapshot_line(session& s, bool update, const std::string& file_json) {
    std::string& d = s.main.data;
    std::string id = make_uuid(s.r);
    d += "{\"type\":\"file-history-snapshot\",\"messageId\":\"";
    d += id;
    d += "\",\"snapshot\":{\"messageId\":\"";
    d += id;
    d += "\",\"trackedFileBackups\":{";
    if (update) {
        d += '"';
        d += file_json;
        d += "\":{\"backupFileName\":\"";
        d += make_hex(s.r, 16);
        d += "@v";
        append_int(d, s.r.range(1, 6));
        d += "\",\"version\":1,\"backupTime\":";
        stamp(s, s.main, s.clock);
        d += '}';
    }
    d += "},\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += update ? "},\"isSnapshotUpdate\":true}\n" : "},\"isSnapshotUpdate\":false}\n";
}

// ---------------------------------------------------------------------------
// Tools.

enum class tool { bash, read, edit, write, grep, glob, todo, webfetch, websearch, agent, skill, mcp, plan };

struct tool_weight {
    tool t;
    int weight;
};

constexpr tool_weight k_code_tools[] = {{tool::bash, 2800}, {tool::read, 1800}, {tool::edit, 1400}, {tool::write, 400},
                                        {tool::grep, 800},  {tool::glob, 400},  {tool::todo, 500},  {tool::webfetch, 200},
                                        {tool::websearch, 150}, {tool::agent, 120}, {tool::skill, 250}, {tool::mcp, 450},
                                        {tool::plan, 50}};
constexpr tool_weight k_cowork_tools[] = {{tool::bash, 2200}, {tool::read, 2000}, {tool::edit, 700}, {tool::write, 1000},
                                          {tool::glob, 200},  {tool::todo, 500},  {tool::webfetch, 300},
                                          {tool::agent, 150}, {tool::skill, 900}, {tool::mcp, 1600}};

constexpr std::string_view k_mcp_code[] = {
    "mcp__github__create_pull_request", "mcp__github__get_issue", "mcp__playwright__browser_navigate",
    "mcp__Linear__list_issues", "mcp__plugin__list_plugins", "mcp__visualize__render_chart",
    "mcp__mcp-registry__search", "mcp__skills__list"};
constexpr std::string_view k_mcp_cowork[] = {
    "mcp__cowork__present_files", "mcp__cowork__request_cowork_directory", "mcp__workspace__web_fetch",
    "mcp__session_info__list_sessions", "mcp__scheduled-tasks__create_scheduled_task",
    "mcp__cowork-onboarding__start", "mcp__Notion__notion-search", "mcp__CRM__find_contact",
    "mcp__claude_ai_Gmail__search_threads", "mcp__Google_Drive__search"};
constexpr std::string_view k_other_skills[] = {"pdf", "docx", "xlsx", "pptx", "frontend-design", "acme:deploy",
                                               "skill-creator"};
constexpr std::string_view k_builtin_commands[] = {"clear", "compact", "model", "context", "cost", "mcp", "status",
                                                   "review", "doctor", "resume"};

std::vector<std::string> team_skills() {
    std::vector<std::string> out;
    std::string names = build::team_skill_names;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        if (end > start) out.push_back(std::string(build::team_skill_plugin) + ":" + names.substr(start, end - start));
        start = end + 1;
    }
    if (out.empty()) out.push_back("equipe:brief");
    return out;
}

std::string pick_skill(session& s) {
    static const std::vector<std::string> team = team_skills();
    if (s.r.chance(5000)) return team[s.r.below(team.size())];
    return std::string(s.r.pick(k_other_skills));
}

tool pick_tool(session& s) {
    std::span<const tool_weight> table = s.cowork ? std::span<const tool_weight>(k_cowork_tools)
                                                   : std::span<const tool_weight>(k_code_tools);
    int total = 0;
    for (const auto& w : table) total += w.weight;
    auto x = static_cast<int>(s.r.below(static_cast<std::uint64_t>(total)));
    for (const auto& w : table) {
        if (x < w.weight) return w.t;
        x -= w.weight;
    }
    return tool::read;
}

std::string some_file(session& s) {
    std::string f = s.files_root_json;
    std::string_view name = s.cowork || s.r.chance(3000) ? s.r.pick(k_docs) : s.r.pick(k_code_files);
    std::string n(name);
    if (s.sep == '/') std::replace(n.begin(), n.end(), '\\', '/');
    escape_into(f, n);
    return f;
}

struct call {
    tool t;
    std::string id, name;
    std::string file_json;  // the file it touches, escaped
    std::string prompt_json;  // for sub-agents: the task, as a JSON string
};

// Builds the tool_use block of one call into s.block.
call tool_use(session& s, tool t) {
    call c{t, "toolu_01", "", "", ""};
    append_b62(c.id, s.r, 22);
    std::string in;
    switch (t) {
        case tool::bash: {
            c.name = "Bash";
            static constexpr std::string_view cmds[] = {"git status", "npm test", "python -m pytest -q", "git diff --stat",
                                                        "ls -la", "pandoc rapport.md -o rapport.docx", "dir /s *.xlsx"};
            in = "{\"command\":";
            quoted(in, s.r.pick(cmds));
            in += ",\"description\":\"Run the command\"";
            if (s.r.chance(2000)) in += ",\"timeout\":120000";
            in += '}';
            break;
        }
        case tool::read:
            c.name = "Read";
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\"" + (s.r.chance(3000) ? ",\"limit\":200,\"offset\":1}" : "}");
            break;
        case tool::edit:
            c.name = "Edit";
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\",\"old_string\":\"";
            append_filler(in, s.r, s.r.range(40, 1500), false);
            in += "\",\"new_string\":\"";
            append_filler(in, s.r, s.r.range(40, 2000), false);
            in += s.r.chance(5000) ? "\",\"replace_all\":false}" : "\"}";
            break;
        case tool::write:
            c.name = "Write";
            c.file_json = some_file(s);
            in = "{\"file_path\":\"" + c.file_json + "\",\"content\":\"";
            append_filler(in, s.r, s.r.chance(9000) ? s.r.range(200, 5000) : s.r.range(5000, 20000), false);
            in += "\"}";
            break;
        case tool::grep:
            c.name = "Grep";
            in = "{\"pattern\":";
            quoted(in, s.r.pick(k_idents));
            in += ",\"path\":\"" + s.files_root_json + "\",\"output_mode\":\"content\",\"-n\":true}";
            break;
        case tool::glob:
            c.name = "Glob";
            in = "{\"pattern\":\"**/*.";
            in += s.r.chance(5000) ? "md" : "xlsx";
            in += "\"}";
            break;
        case tool::todo: {
            c.name = "TodoWrite";
            in = "{\"todos\":[";
            int n = static_cast<int>(s.r.range(2, 7));
            for (int i = 0; i < n; ++i) {
                std::string task = fill_template(s.r.pick(k_prompts_fr), s.r);
                in += i ? ",{\"content\":" : "{\"content\":";
                quoted(in, task);
                in += i == 0 ? ",\"status\":\"in_progress\",\"activeForm\":" : ",\"status\":\"pending\",\"activeForm\":";
                quoted(in, task);
                in += '}';
            }
            in += "]}";
            break;
        }
        case tool::webfetch:
            c.name = "WebFetch";
            in = "{\"url\":\"https://example.com/docs/" + make_hex(s.r, 6) +
                 "\",\"prompt\":\"Résume les points importants de cette page\"}";
            break;
        case tool::websearch:
            c.name = "WebSearch";
            in = "{\"query\":\"" + std::string(s.r.pick(k_words_en)) + " " +
                 std::string(s.r.pick(k_words_en)) + " 2025\"}";
            break;
        case tool::agent: {
            c.name = s.st == style::v22 ? "Agent" : "Task";
            std::string task = fill_template(s.r.pick(k_prompts_fr), s.r) +
                               " Return a short report with file paths and line numbers.";
            quoted(c.prompt_json, task);
            in = "{\"description\":\"Explore the folder\",\"prompt\":" + c.prompt_json +
                 ",\"subagent_type\":\"" + (s.r.chance(6000) ? "general-purpose" : "Explore") + "\"}";
            break;
        }
        case tool::skill: {
            c.name = "Skill";
            in = "{\"skill\":";
            quoted(in, pick_skill(s));
            in += s.r.chance(2000) ? ",\"args\":\"--court\"}" : "}";
            break;
        }
        case tool::mcp:
            c.name = std::string(s.cowork ? s.r.pick(k_mcp_cowork) : s.r.pick(k_mcp_code));
            in = "{\"query\":";
            quoted(in, fill_template("{c} {d}", s.r));
            in += '}';
            break;
        case tool::plan:
            c.name = "ExitPlanMode";
            in = "{\"plan\":\"";
            append_filler(in, s.r, s.r.range(300, 3000), false);
            in += "\"}";
            break;
    }
    s.block = "{\"type\":\"tool_use\",\"id\":\"" + c.id + "\",\"name\":";
    quoted(s.block, c.name);
    s.block += ",\"input\":" + in + "}";
    return c;
}

// How long a tool runs, in milliseconds.
std::int64_t tool_ms(session& s, tool t) {
    switch (t) {
        case tool::bash: return s.r.chance(7000) ? s.r.range(80, 3000) : s.r.range(3000, 45000);
        case tool::webfetch:
        case tool::websearch: return s.r.range(1500, 9000);
        case tool::mcp: return s.r.range(300, 6000);
        case tool::agent: return 0;  // the sub-agent's own lines advance the clock
        default: return s.r.range(20, 600);
    }
}

// The user line carrying a tool's output, with the copy 2.x versions keep
// beside it; `size` is the output's length in bytes.
void tool_result(session& s, sink& k, const call& c, std::int64_t size, std::string_view text_json = {}) {
    std::string uuid = open_line(s, k);
    std::string& d = k.f->data;
    d += ",\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"";
    d += c.id;
    d += "\",\"type\":\"tool_result\",\"content\":";
    std::size_t text_start = d.size();
    bool list = c.t == tool::mcp || c.t == tool::agent;
    if (list) d += "[{\"type\":\"text\",\"text\":";
    if (!text_json.empty()) {
        d += text_json;
    } else if (c.t == tool::skill) {
        d += "\"Launching skill\"";
    } else {
        d += '"';
        append_filler(d, s.r, size, c.t == tool::read);
        d += '"';
    }
    if (list) d += "}]";
    std::size_t text_end = d.size();
    bool error = c.t == tool::bash && s.r.chance(800);
    if (error) d += ",\"is_error\":true";
    d += "}]}";
    if (s.st >= style::v20 && s.r.chance(6000) && c.t != tool::skill) {
        // The copy: reserve first, the source lies in the same buffer.
        d.reserve(d.size() + (text_end - text_start) + 200);
        if (c.t == tool::bash) {
            d += ",\"toolUseResult\":{\"stdout\":";
            d.append(d, text_start, text_end - text_start);
            d += ",\"stderr\":\"\",\"interrupted\":false,\"isImage\":false}";
        } else if (c.t == tool::read) {
            d += ",\"toolUseResult\":{\"type\":\"text\",\"file\":{\"filePath\":\"";
            d += c.file_json;
            d += "\",\"content\":";
            d.append(d, text_start, text_end - text_start);
            d += ",\"numLines\":";
            append_int(d, s.r.range(1, 2000));
            d += ",\"startLine\":1}}";
        } else {
            d += ",\"toolUseResult\":";
            d.append(d, text_start, text_end - text_start);
        }
    } else if (error && s.r.chance(5000)) {
        d += ",\"toolUseResult\":\"Error: Exit code 1\"";
    }
    close_line(s, k, uuid, s.clock);
}

// ---------------------------------------------------------------------------
// Sub-agents: their own file (2.x), or side-chain lines inline in the main
// file written after the parent's result with earlier times (1.0).

std::string run_subagent(session& s, const call& parent_call) {
    std::string agent_id = s.st == style::v20 ? make_hex(s.r, 8) : "a" + make_hex(s.r, 6);
    out_file inline_buf;
    out_file* f = &inline_buf;
    if (s.agent_files && s.st != style::v1) {
        s.agents.push_back({});
        f = &s.agents.back();
        f->rel = s.st == style::v20 ? fs::path("agent-" + agent_id + ".jsonl")
                                    : fs::path(s.id) / "subagents" / ("agent-" + agent_id + ".jsonl");
    }
    std::string sub_parent;
    sink k{f, true, s.st == style::v1 ? "" : agent_id, &sub_parent};
    bool progress = s.st == style::v21;

    tick(s, 100, 800);
    user_line(s, k, parent_call.prompt_json);
    if (progress) agent_progress(s, parent_call.id, agent_id, nested::prompt, parent_call.prompt_json);

    int steps = static_cast<int>(s.r.range(2, 9));
    std::string summary;
    for (int i = 0; i < steps && !s.over_budget(); ++i) {
        response resp = new_response(s);
        tick(s, 1500, 9000);
        static constexpr tool sub_tools[] = {tool::read, tool::grep, tool::glob, tool::bash, tool::webfetch};
        call c = tool_use(s, s.r.pick(sub_tools));
        assistant_line(s, k, resp, "\"tool_use\"");
        if (progress) agent_progress(s, parent_call.id, agent_id, nested::assistant, parent_call.prompt_json);
        s.clock += tool_ms(s, c.t) * k_ms;
        tool_result(s, k, c, draw(s.r, k_sub_result_sizes));
        if (progress) agent_progress(s, parent_call.id, agent_id, nested::result, parent_call.prompt_json);
    }
    response resp = new_response(s);
    tick(s, 2000, 12000);
    text_block(s, s.r.range(200, 2500));
    assistant_line(s, k, resp, "\"end_turn\"");
    if (progress) agent_progress(s, parent_call.id, agent_id, nested::assistant, parent_call.prompt_json);
    summary = s.block;

    if (f == &inline_buf) {
        // Kept for after the parent's result: the caller appends it.
        s.agents.push_back(std::move(inline_buf));
        s.agents.back().rel.clear();
    }
    return summary;
}

void flush_inline_sidechain(session& s) {
    if (s.agents.empty() || !s.agents.back().rel.empty()) return;
    out_file buf = std::move(s.agents.back());
    s.agents.pop_back();
    std::size_t base = s.main.data.size();
    s.main.data += buf.data;
    for (auto sl : buf.slots) {
        sl.offset += base;
        s.main.slots.push_back(sl);
    }
}

// ---------------------------------------------------------------------------
// Turns.

std::string make_prompt(session& s) {
    rng& r = s.r;
    if (s.turns > 0 && r.chance(1200)) return std::string(r.pick(k_short_replies));
    bool french = s.cowork ? r.chance(8500) : r.chance(6500);
    std::string p = fill_template(french ? r.pick(k_prompts_fr) : r.pick(k_prompts_en), r);
    if (s.turns == 0 && r.chance(6000)) p += " " + std::string(french ? r.pick(k_context_fr) : r.pick(k_context_en));
    if (r.chance(1500)) p += pasted_block(r);
    if (r.chance(s.cowork ? 2000 : 300)) {
        std::string files = "<uploaded_files>\n";
        int n = static_cast<int>(r.range(1, 4));
        for (int i = 0; i < n; ++i) {
            std::string name(r.pick(k_docs));
            files += "<file><file_path>" +
                     (s.cowork ? "/sessions/" + s.slug + "/mnt/uploads/" + name : "C:\\Users\\lea\\Downloads\\" + name) +
                     "</file_path></file>\n";
        }
        p = files + "</uploaded_files>\n" + p;
    }
    return p;
}

void command_lines(session& s) {
    sink k{&s.main, false, "", &s.parent};
    tick(s, 2000, 30000);
    user_text(s, k,
              "Caveat: The messages below were generated by the user while running local commands. DO NOT respond "
              "to these messages or otherwise consider them in your response unless the user explicitly asks you to.",
              ",\"isMeta\":true");
    tick(s, 1, 40);
    if (s.r.chance(5500)) {
        std::string name(s.r.pick(k_builtin_commands));
        std::string slash = s.st == style::v1 ? "" : "/";
        user_text(s, k,
                  "<command-name>" + slash + name + "</command-name>\n            <command-message>" + name +
                      "</command-message>\n            <command-args></command-args>");
        tick(s, 20, 400);
        user_text(s, k, "<local-command-stdout>\x1b[2m(no content)\x1b[22m</local-command-stdout>");
    } else {
        static const std::vector<std::string> team = team_skills();
        std::string name = s.r.chance(7000) ? team[s.r.below(team.size())] : "release-check";
        std::string args = s.r.chance(5000) ? fill_template("{c}", s.r) : "";
        user_text(s, k,
                  "<command-message>" + name + " is running\xe2\x80\xa6</command-message>\n<command-name>/" + name +
                      "</command-name>" + (args.empty() ? "" : "\n<command-args>" + args + "</command-args>"));
        tick(s, 5, 60);
        std::string expanded = "[{\"type\":\"text\",\"text\":\"# " + escaped(name) + "\\n\\n";
        append_filler(expanded, s.r, s.r.range(400, 4000), false);
        expanded += "\"}]";
        user_line(s, k, expanded, ",\"isMeta\":true");
    }
}

void bash_mode_lines(session& s) {
    sink k{&s.main, false, "", &s.parent};
    tick(s, 3000, 20000);
    user_text(s, k, "<bash-input>git log --oneline -5</bash-input>");
    tick(s, 100, 900);
    std::string out = "<bash-stdout>";
    for (int i = 0; i < 5; ++i) out += make_hex(s.r, 7) + " " + pool_line(s.r) + "\n";
    user_text(s, k, out + "</bash-stdout><bash-stderr></bash-stderr>");
}

void prompt_line(session& s, const std::string& text) {
    sink k{&s.main, false, "", &s.parent};
    std::string extra = s.st >= style::v21 ? ",\"permissionMode\":\"acceptEdits\"" : "";
    if (s.r.chance(300)) {
        // A pasted screenshot.
        std::string c = "[{\"type\":\"text\",\"text\":";
        quoted(c, text);
        c += "},{\"type\":\"image\",\"source\":{\"type\":\"base64\",\"media_type\":\"image/png\",\"data\":\"iVBORw0KGgo";
        append_b64(c, s.r, draw(s.r, k_image_sizes));
        c += "\"}}]";
        user_line(s, k, c, extra);
    } else if (s.st == style::v20 && s.r.chance(5000)) {
        std::string c = "[{\"type\":\"text\",\"text\":";
        quoted(c, text);
        c += "}]";
        user_line(s, k, c, extra);
    } else {
        user_text(s, k, text, extra);
    }
    s.last_prompt = text;
}

void tool_loop(session& s, int calls) {
    sink k{&s.main, false, "", &s.parent};
    for (int i = 0; i < calls && !s.over_budget(); ++i) {
        response resp = new_response(s);
        tick(s, 1500, 12000);
        if (s.r.chance(1000)) {
            thinking_block(s);
            assistant_line(s, k, resp, "null");
            tick(s, 200, 2000);
        }
        if (s.r.chance(3500)) {
            text_block(s, s.r.chance(7000) ? s.r.range(20, 200) : s.r.range(200, 1500));
            assistant_line(s, k, resp, "null");
            tick(s, 200, 2000);
        }
        call c = tool_use(s, pick_tool(s));
        assistant_line(s, k, resp, "\"tool_use\"");
        hooks(s, "PreToolUse", c.name, c.id, s.pre_hooks);

        std::string summary_json;
        if (c.t == tool::agent) {
            std::string summary = run_subagent(s, c);
            // The sub-agent's final text becomes the parent's result.
            std::size_t at = summary.find("\"text\":");
            if (at != std::string::npos) summary_json = summary.substr(at + 7, summary.size() - at - 8);
        } else {
            std::int64_t ms = tool_ms(s, c.t);
            if (c.t == tool::bash && s.st == style::v21 && ms > 2500) {
                for (std::int64_t t = 1000; t < ms && t <= 30000; t += 1000) {
                    s.clock += k_s;
                    bash_progress(s, c.id, static_cast<int>(t / 1000));
                }
                s.clock += (ms % 1000) * k_ms;
            } else {
                s.clock += ms * k_ms;
            }
        }
        std::int64_t room = std::max<std::int64_t>(s.budget - s.written(), 2000);
        tool_result(s, k, c, std::min(draw(s.r, k_result_sizes), room), summary_json);
        flush_inline_sidechain(s);
        if (c.t == tool::skill && s.r.chance(6000)) {
            tick(s, 5, 80);
            std::string expanded = "[{\"type\":\"text\",\"text\":\"Base directory for this skill: ";
            expanded += s.files_root_json + ".skills\\n\\n";
            append_filler(expanded, s.r, s.r.range(800, 6000), false);
            expanded += "\"}]";
            user_line(s, k, expanded, ",\"isMeta\":true");
        }
        hooks(s, "PostToolUse", c.name, c.id, s.post_hooks);
        if ((c.t == tool::edit || c.t == tool::write) && s.st >= style::v20 && s.r.chance(1500))
            snapshot_line(s, true, c.file_json);
    }
}

// A message typed while the assistant works, queued then taken.
void queue_lines(session& s) {
    std::string& d = s.main.data;
    tick(s, 2000, 20000);
    d += "{\"type\":\"queue-operation\",\"operation\":\"enqueue\",\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += ",\"sessionId\":\"" + s.id + "\",\"content\":";
    quoted(d, std::string(s.r.pick(k_short_replies)));
    d += "}\n";
    tick(s, 500, 8000);
    d += "{\"type\":\"queue-operation\",\"operation\":\"dequeue\",\"timestamp\":";
    stamp(s, s.main, s.clock);
    d += ",\"sessionId\":\"" + s.id + "\"}\n";
}

void run_turn(session& s) {
    sink k{&s.main, false, "", &s.parent};
    if (s.turns > 0) s.clock += draw(s.r, k_pauses_s) * k_s;

    if (s.turns > 0 && s.r.chance(900)) command_lines(s);
    if (s.r.chance(150)) bash_mode_lines(s);
    if (s.r.chance(300)) {
        tick(s, 100, 2000);
        user_text(s, k, "<system-reminder>\nThe user opened the file " + fill_template("{d}", s.r) +
                            " in the IDE.\n</system-reminder>",
                  ",\"isMeta\":true");
    }
    if (s.st >= style::v20 && s.r.chance(5000)) snapshot_line(s, false, "");
    tick(s, 0, 400);
    std::string prompt = s.turns == 0 && !s.first_prompt.empty() ? s.first_prompt : make_prompt(s);
    prompt_line(s, prompt);
    if (s.turns == 0) s.title = prompt;
    ++s.turns;
    hooks(s, "UserPromptSubmit", "", "toolu_01" + make_hex(s.r, 22), s.r.chance(5000) ? 1 : 0);

    if (s.st >= style::v21 && s.r.chance(300)) queue_lines(s);
    tool_loop(s, static_cast<int>(draw(s.r, k_tool_calls)));

    response resp = new_response(s);
    tick(s, 2000, 15000);
    std::int64_t len = s.r.chance(8000) ? s.r.range(80, 900) : s.r.chance(7500) ? s.r.range(900, 4000) : s.r.range(4000, 14000);
    text_block(s, len);
    assistant_line(s, k, resp, "\"end_turn\"");
    if (s.st >= style::v21) {
        std::string body = ",\"hookCount\":";
        append_int(body, s.stop_hooks);
        body += ",\"hookInfos\":[{\"command\":";
        quoted(body, s.hook_cmd);
        body += "}],\"hookErrors\":[],\"preventedContinuation\":false,\"stopReason\":\"\",\"hasOutput\":true";
        tick(s, 50, 600);
        if (s.r.chance(6000)) system_line(s, "stop_hook_summary", body);
        if (s.r.chance(1500)) {
            std::string dur = ",\"durationMs\":";
            append_int(dur, s.r.range(3000, 600000));
            system_line(s, "turn_duration", dur);
        }
    }
    if (s.r.chance(300)) {
        tick(s, 1000, 20000);
        user_line(s, k, "[{\"type\":\"text\",\"text\":\"[Request interrupted by user]\"}]");
    }
}

void session_start(session& s) {
    if (s.r.chance(2500)) {
        // A resumed session starts with the summaries of its earlier parts.
        int n = static_cast<int>(s.r.range(1, 3));
        for (int i = 0; i < n; ++i) {
            s.main.data += "{\"type\":\"summary\",\"summary\":";
            quoted(s.main.data, fill_template(s.r.pick(k_prompts_en), s.r));
            s.main.data += ",\"leafUuid\":\"" + make_uuid(s.r) + "\"}\n";
        }
    }
    if (s.st >= style::v21 && s.r.chance(1500))
        s.main.data += "{\"type\":\"permission-mode\",\"permissionMode\":\"acceptEdits\",\"sessionId\":\"" + s.id + "\"}\n";
    if (s.st >= style::v21) hooks(s, "SessionStart", "startup", "toolu_01" + make_hex(s.r, 22), static_cast<int>(s.r.range(1, 2)));
}

void session_end(session& s) {
    if (s.st == style::v22) {
        s.main.data += "{\"type\":\"last-prompt\",\"lastPrompt\":";
        quoted(s.main.data, s.last_prompt);
        s.main.data += ",\"sessionId\":\"" + s.id + "\"}\n";
    }
}

void generate_session(session& s) {
    session_start(s);
    do run_turn(s);
    while (!s.over_budget());
    session_end(s);
}

// ---------------------------------------------------------------------------
// Placing a session in time.

void format_utc(char* out, std::int64_t us, bool micro) {
    std::int64_t days = common::floor_div(us, common::k_s_per_day * k_s);
    std::int64_t rem = us - days * common::k_s_per_day * k_s;
    std::int64_t y;
    unsigned m, d;
    common::civil_from_days(days, y, m, d);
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
    if (micro) put(20, rem % k_s, 6);
    else put(20, rem % k_s / k_ms, 3);
}

struct placement {
    std::int64_t start_us;  // instant of the session's earliest time
    std::int64_t num = 1, den = 1;  // scale of the session's span
};

std::int64_t rel_min(const session& s) {
    std::int64_t lo = INT64_MAX;
    for (const auto& sl : s.main.slots) lo = std::min(lo, sl.rel_us);
    for (const auto& a : s.agents)
        for (const auto& sl : a.slots) lo = std::min(lo, sl.rel_us);
    return lo == INT64_MAX ? 0 : lo;
}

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
        auto scaled = static_cast<std::int64_t>(static_cast<__int128>(sl.rel_us - lo) * p.num / p.den);
        std::int64_t t = p.start_us + scaled;
        latest = std::max(latest, t);
        format_utc(f.data.data() + sl.offset, t, sl.micro);
    }
    return latest;
}

std::int64_t wall_to_utc_s(const common::time_zone& z, std::int64_t wall_s) {
    std::int64_t guess = wall_s - common::utc_offset_at(z, wall_s);
    return wall_s - common::utc_offset_at(z, guess);
}

std::int64_t local_us(const common::time_zone& z, common::civil_day day, std::int64_t seconds_of_day) {
    return wall_to_utc_s(z, day.days * common::k_s_per_day + seconds_of_day) * k_s;
}

// Rounded up to the second: Windows' C runtime keeps whole seconds only, and
// both builds must agree; rounding up keeps the time at or after the last line.
void set_mtime(const fs::path& p, std::int64_t utc_us) {
    using namespace std::chrono;
    std::int64_t s = common::floor_div(utc_us + k_s - 1, k_s);
    auto sys = sys_time<seconds>(seconds(s));
    std::error_code ec;
    fs::last_write_time(p, file_clock::from_sys(sys), ec);
    if (ec) throw std::runtime_error("impossible de dater " + common::path_text(p) + " : " + ec.message());
}

void write_whole(const fs::path& p, std::string_view data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(p));
}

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
    std::string out;
    for (std::size_t i = 0; i < cwd.size();) {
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

struct planned {
    common::civil_day day;
    bool cowork = false;
    bool batch = false;
    std::int64_t weight = 0;
    std::int64_t start_s = 0;  // desired start, seconds of the local day
    bool crosses_midnight = false;
};

style pick_style(rng& r, bool cowork) {
    if (cowork) return r.chance(8000) ? style::v21 : style::v22;
    auto x = r.below(100);
    return x < 15 ? style::v1 : x < 30 ? style::v20 : x < 85 ? style::v21 : style::v22;
}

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
    std::int64_t lo = rel_min(s);
    std::int64_t span = rel_max(s) - lo;
    placement p{start_us, 1, 1};
    if (p.start_us + span > latest_us) p.start_us = std::max(earliest_us, latest_us - span);
    if (p.start_us + span > latest_us && span > 0) {
        p.num = latest_us - p.start_us;
        p.den = span;
    }
    written_session w;
    w.start_us = p.start_us;
    std::int64_t end = patch(s.main, p, lo);
    write_whole(main_path, s.main.data);
    set_mtime(main_path, end);
    w.end_us = end;
    w.files = 1;
    w.bytes = static_cast<std::int64_t>(s.main.data.size());
    for (auto& a : s.agents) {
        std::int64_t a_end = patch(a, p, lo);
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

std::int64_t total_of(const gen_options& o, std::int64_t files) {
    return o.size_bytes ? *o.size_bytes : files * DEFAULT_SESSION_BYTES;
}

}  // namespace

gen_result generate_profile(const fs::path& profile, const gen_options& opts) {
    if (opts.days.empty() || !opts.tz) throw std::runtime_error("jours ou fuseau horaire manquants");
    const common::time_zone& zone = *opts.tz;
    auto n_days = static_cast<std::int64_t>(opts.days.size());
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
        std::int64_t end = (d + 1) * n_files / n_days;
        std::int64_t on_day = end - i;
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
                p.start_s = batch_start + j * plan.range(20, 240);
            } else if (plan.chance(400) || (j + 1 == on_day && on_day >= 5)) {
                // Every busy day has evening work that runs past midnight.
                p.crosses_midnight = true;
            } else {
                auto x = plan.below(100);
                p.start_s = x < 45 ? plan.range(8 * 3600, 12 * 3600 + 1800)
                            : x < 90 ? plan.range(13 * 3600 + 1800, 18 * 3600 + 1800)
                                     : plan.range(18 * 3600 + 1800, 22 * 3600);
            }
        }
    }

    const fs::path projects = profile / ".claude" / "projects";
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
        first_prompts[d].insert(batch_prompt[d]);
    }

    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const planned& p = sessions[i];
        session s(derive_seed(opts.seed, 100 + i));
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
        generate_session(s);

        // Where the session lies in its day.
        std::int64_t span = rel_max(s) - rel_min(s);
        std::int64_t day_start = local_us(zone, p.day, 6 * 3600 + 1800);
        std::int64_t latest = local_us(zone, p.day, 23 * 3600 + 3300);
        std::int64_t start = local_us(zone, p.day, p.start_s);
        if (p.crosses_midnight) {
            // Evening work that runs past midnight: up to an hour before it.
            std::int64_t midnight = local_us(zone, common::add_days(p.day, 1), 0);
            std::int64_t before = std::min<std::int64_t>(span * s.r.range(20, 80) / 100, 60 * k_min);
            start = midnight - std::max<std::int64_t>(before, k_min);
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
        result.subagent_files += w.subagents;
        (p.cowork ? result.sessions_cowork : result.sessions_code) += 1;

        if (p.cowork) {
            // The descriptor beside the session's folder, and the audit log
            // inside it that discovery must pass over.
            int total_w = 0;
            for (const auto& f : k_cowork_folders) total_w += f.weight;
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
            descriptor += ".json";
            write_whole(descriptor, cowork_descriptor(local_dir.filename().string(), s.title, *choice,
                                                      w.start_us, w.end_us));
            set_mtime(descriptor, w.end_us);
            std::string audit;
            for (int k = 0; k < 3; ++k) {
                char ts[] = "0000-00-00T00:00:00.000Z";
                format_utc(ts, w.start_us + k * k_s, false);
                audit += "{\"event\":\"tool_permission\",\"decision\":\"allow\",\"timestamp\":\"" + std::string(ts) + "\"}\n";
            }
            write_whole(local_dir / "audit.jsonl", audit);
            set_mtime(local_dir / "audit.jsonl", w.end_us);
            ++result.decoy_files;
        }
    }

    json manifest = json::object();
    manifest["seed"] = opts.seed;
    manifest["tz"] = zone.name;
    json days = json::array();
    for (auto d : opts.days) days.push_back(common::format_day(d));
    manifest["days"] = days;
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
        std::int64_t b = std::min(plan.range(500'000, 4'000'000), total - sum);
        parts.push_back(b);
        sum += b;
    }
    const std::int64_t day_open = 7 * 3600, day_close = 23 * 3600 + 1800;
    auto n_days = static_cast<std::int64_t>(opts.days.size());
    auto n_parts = static_cast<std::int64_t>(parts.size());

    if (file.has_parent_path()) make_dirs(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(file));

    session proto(derive_seed(opts.seed, 1));
    std::string cwd(proto.r.pick(k_code_cwds));
    setup_session(proto, false, style::v21, cwd, "steady-amber-harbor");

    gen_result result;
    std::string parent;
    std::int64_t latest = 0;
    for (std::int64_t i = 0; i < n_parts; ++i) {
        std::int64_t d = i * n_days / n_parts;
        std::int64_t first = (d * n_parts + n_days - 1) / n_days;  // first part of that day
        std::int64_t next = ((d + 1) * n_parts + n_days - 1) / n_days;
        std::int64_t slot_s = (day_close - day_open) / std::max<std::int64_t>(next - first, 1);
        common::civil_day day = opts.days[static_cast<std::size_t>(d)];
        std::int64_t from = local_us(zone, day, day_open + (i - first) * slot_s);
        std::int64_t to = from + slot_s * k_s * 9 / 10;

        session s(derive_seed(opts.seed, 100 + static_cast<std::uint64_t>(i)));
        setup_session(s, false, style::v21, cwd, "steady-amber-harbor");
        s.id = proto.id;
        s.version = proto.version;
        s.model = proto.model;
        s.branch = proto.branch;
        s.agent_files = false;
        s.parent = parent;
        s.budget = parts[static_cast<std::size_t>(i)];
        generate_session(s);
        parent = s.parent;

        std::int64_t lo = rel_min(s), span = rel_max(s) - lo;
        placement p{from, 1, 1};
        if (span > to - from) {
            p.num = to - from;
            p.den = span;
        }
        latest = std::max(latest, patch(s.main, p, lo));
        out.write(s.main.data.data(), static_cast<std::streamsize>(s.main.data.size()));
        result.bytes += static_cast<std::int64_t>(s.main.data.size());
    }
    out.close();
    if (!out) throw std::runtime_error("impossible d'écrire " + common::path_text(file));
    set_mtime(file, latest);
    result.files = 1;
    result.sessions_code = 1;
    return result;
}

}  // namespace tavelin::bench
