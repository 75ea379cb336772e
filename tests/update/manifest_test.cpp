#include "common/convert.h"
#include "platform/files.h"
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <update_keys.h>

#include <cctype>

#include <set>

#include "backend_support.h"
#include "common/base64.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "test_support.h"

namespace tavelin::update {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

using key = std::vector<long long>;

// Throw-away keys of the tests (tests/fixtures/update): two of the team's,
// one of somebody else; signatures made with
//   printf 'tavelin-update-v1\n%s\n%s' 9.1.0 SHA | openssl dgst -sha256 -sign KEY.pem | base64 -w0
const char* const SHA = "3f1a2b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7081";
const char* const BY_TEAM_1 =
    "MEUCIAu3Up4/5+N+EY5TwCV7JhaGzTksfXS1huNW/+zsWf9fAiEAuCtMwJxWH1EJGyQaE3KtCejZZ0xjKR0napBj4q/EcDk=";
const char* const BY_TEAM_2 =
    "MEUCIHjq4kuHgdhGIG7sZ1JkC1W//urnI9FyAwc8ZNImsdGKAiEAziH4thbmJ2vz2a/ci1RqJ9DemKGgC1khwTDLHOoD0wQ=";
const char* const BY_OTHER =
    "MEUCIDQQ1XAhVL2H/CHoMwzXqDMwIDo3iE6GITTMtkLAT15bAiEAmtF1hWmWibfbPuqYaTCeAeWDoOov2C5AgiVTELmdZnY=";

// The point of a PEM public key of the fixtures.
std::string point_of(const char* name) {
    std::string pem = read_text(testing_support::fixtures_dir() / "update" / (std::string(name) + ".pub"));
    std::string body;
    std::size_t start = pem.find('\n') + 1, end = pem.find("-----END");
    for (char c : pem.substr(start, end - start))
        if (c != '\n' && c != '\r') body.push_back(c);
    std::string der = common::base64_decode(body).value_or("");
    return der.size() == 91 ? der.substr(27) : "";
}

json signed_manifest(const char* signature, const json& version = "9.1.0", const json& sha256 = SHA) {
    return {{"version", version}, {"auto", true}, {"download", "https://x/p.zip"}, {"sha256", sha256},
            {"signature", signature}};
}

TEST(ManifestSignature, OnlyTheTeamsKeysSignAVersion) {
    const std::vector<std::string> team = {point_of("equipe-1"), point_of("equipe-2")};
    ASSERT_EQ(team[0].size(), 64u);
    ASSERT_EQ(team[1].size(), 64u);
    std::string upper = SHA;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string der = common::base64_decode(BY_TEAM_1).value_or("");
    ASSERT_EQ(der.size(), 71u);
    std::string truncated = der;
    truncated.pop_back();
    struct row {
        const char* id;
        json manifest;
        bool trusted;
    };
    const row rows[] = {
        {"premiere_cle", signed_manifest(BY_TEAM_1), true},
        {"seconde_cle", signed_manifest(BY_TEAM_2), true},
        {"autre_cle", signed_manifest(BY_OTHER), false},
        {"version_changee", signed_manifest(BY_TEAM_1, "9.2.0"), false},
        {"empreinte_changee", signed_manifest(BY_TEAM_1, "9.1.0", std::string(SHA).replace(0, 1, "4")), false},
        {"empreinte_majuscules_et_blancs", signed_manifest(BY_TEAM_1, " 9.1.0 ", "  " + upper + "\t"), true},
        {"signature_absente", [] { json m = signed_manifest(BY_TEAM_1); m.erase("signature"); return m; }(), false},
        {"signature_nombre", [] { json m = signed_manifest(BY_TEAM_1); m["signature"] = 3; return m; }(), false},
        {"pas_du_base64", signed_manifest("MEUCIAu3Up4/5+N+EY5TwCV7Jha*zTksfXS1huNW"), false},
        {"der_vide", signed_manifest(""), false},
        {"der_tronque", signed_manifest(common::base64_encode(truncated).c_str()), false},
        {"der_suivi_d_octets", signed_manifest(common::base64_encode(der + std::string(1, '\0')).c_str()), false},
    };
    for (const row& r : rows) EXPECT_EQ(_signed_by(r.manifest, team), r.trusted) << r.id;
    // The text signed, as the release script writes it.
    EXPECT_EQ(_signed_text(signed_manifest(BY_TEAM_1, " 9.1.0 ", upper)), std::string("tavelin-update-v1\n9.1.0\n") + SHA);
}

TEST(ManifestSignature, DerSignaturesAreReadStrictly) {
    auto der = [](std::initializer_list<int> bytes) {
        std::string out;
        for (int b : bytes) out.push_back(static_cast<char>(b));
        return out;
    };
    // r = 1, s = 0x80 (with its leading zero): each left-padded to 32 bytes.
    auto rs = _der_signature_rs(der({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x80}));
    ASSERT_TRUE(rs.has_value());
    EXPECT_EQ(*rs, std::string(31, '\0') + "\x01" + std::string(31, '\0') + "\x80");
    for (const std::string& bad : {
             der({}),
             der({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00}),  // a byte after the sequence
             der({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}),        // length beyond the end
             der({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}),        // not a sequence
             der({0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01}),        // negative r
             der({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01}),  // a needless leading zero
             der({0x30, 0x06, 0x02, 0x00, 0x02, 0x02, 0x01, 0x01}),        // an empty integer
         })
        EXPECT_FALSE(_der_signature_rs(bad).has_value()) << ::testing::PrintToString(bad);
}

// Without keys built in (a development build), any manifest is taken as before.
TEST(ManifestSignature, WithoutBuiltInKeysEveryManifestIsTaken) {
    if (build::update_public_keys.empty()) {
        EXPECT_TRUE(manifest_trusted(json::object()));
        EXPECT_TRUE(manifest_trusted(signed_manifest(BY_OTHER)));
    } else {
        EXPECT_FALSE(manifest_trusted(json::object()));
    }
}

TEST(VerTuple, ReadsEveryPieceAsAWholeNumberOrZero) {
    const std::pair<json, key> cases[] = {
        {"2.28.0", {2, 28, 0}},
        {"2.28", {2, 28}},
        {"v2.30", {0, 30}},
        {"2.29.0-beta", {2, 29, 0}},
        {"2rc1.4", {0, 4}},
        {" 2 . 3 ", {2, 3}},
        {"+2.-1", {2, -1}},
        {"1..2", {1, 0, 2}},
        {"", {0}},
        {nullptr, {0}},
        {"abc", {0}},
        {"2.+", {2, 0}},
        {"1_0.1", {0, 1}},
        {2.5, {2, 5}},
        {3, {3}},
        {"99999999999999999999999.1", {std::numeric_limits<long long>::max(), 1}},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(_ver_tuple(value), expected) << value.dump();
}

TEST(VerTuple, ComparesPieceByPieceAndALeadingPartIsSmaller) {
    auto newer = [](const char* a, const char* b) { return _ver_tuple(a) > _ver_tuple(b); };
    EXPECT_TRUE(newer("2.10.0", "2.9.5"));
    EXPECT_TRUE(newer("2.28.0", "2.28"));
    EXPECT_TRUE(newer("2.28.0.1", "2.28.0"));
    EXPECT_TRUE(newer("2.30", "2.28.0"));
    EXPECT_FALSE(newer("v2.30", "2.28.0"));
    EXPECT_FALSE(newer("", "0.0.1"));
    EXPECT_EQ(_ver_tuple("2.29.0-beta"), _ver_tuple("2.29.0"));
}

class FetchManifest : public testing_support::BackendTest {};

TEST_F(FetchManifest, AsksWithoutCacheAndReadsAByteOrderMark) {
    script({{"function", "version.json"}, {"raw", "\xEF\xBB\xBF{\"version\": \"2.30.0\", \"auto\": true}"}});
    config::settings c = cfg();
    auto before = platform::now_utc_us() / 1'000'000;
    auto manifest = fetch_latest_version(c);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, json({{"version", "2.30.0"}, {"auto", true}}));

    json got = received("version.json").at(0);
    EXPECT_EQ(got["method"], "GET");
    std::string target = got["target"];
    ASSERT_TRUE(common::starts_with(target, "/version.json?t=")) << target;
    long long t = std::stoll(target.substr(16));
    EXPECT_GE(t, before);
    EXPECT_LE(t, before + 5);
    EXPECT_EQ(got["headers"]["cache-control"], "no-cache, no-store");
    EXPECT_EQ(got["headers"]["pragma"], "no-cache");
    EXPECT_EQ(got["headers"]["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin");

    // A URL that already has a query gets "&".
    c.version_url = "  " + backend.http + "/version.json?canal=stable  ";
    EXPECT_TRUE(fetch_latest_version(c));
    std::string second = received("version.json").at(1)["target"];
    EXPECT_TRUE(common::starts_with(second, "/version.json?canal=stable&t=")) << second;
}

TEST_F(FetchManifest, EveryFailureGivesNoValue) {
    script(json::array({{{"function", "version.json"}, {"status", 404}},
                        {{"function", "version.json"}, {"status", 500}},
                        {{"function", "version.json"}, {"raw", "{\"version\": "}},
                        {{"function", "version.json"}, {"raw_b64", "eyJ2ZXJzaW9uIjogIv8ifQ=="}}}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(fetch_latest_version(cfg())) << i;
    EXPECT_EQ(received("version.json").size(), 4u);

    config::settings c = cfg();
    c.version_url = " ";
    EXPECT_FALSE(fetch_latest_version(c));
    c.version_url = "http://127.0.0.1:1/version.json";
    EXPECT_FALSE(fetch_latest_version(c));
    EXPECT_EQ(received("version.json").size(), 4u);

    // Not an object: returned as it is; the callers treat it as no manifest.
    script({{"function", "version.json"}, {"raw", "[1, 2]"}});
    EXPECT_EQ(fetch_latest_version(cfg()), json::array({1, 2}));
}

// An endless manifest, or one past its cap, is no manifest; reading stops at
// the cap.
TEST_F(FetchManifest, AnEndlessOrOversizedManifestIsNone) {
    script({{"function", "version.json"}, {"stream", {{"chunk", std::string(64 * 1024, ' ')}}}});
    EXPECT_FALSE(fetch_latest_version(cfg()));
    std::string oversized = "{\"version\": \"9.9.9\"}" + std::string(MANIFEST_MAX_BYTES, ' ');
    script({{"function", "version.json"}, {"raw", oversized}});
    EXPECT_FALSE(fetch_latest_version(cfg()));
    oversized.resize(MANIFEST_MAX_BYTES);
    script({{"function", "version.json"}, {"raw", oversized}});
    EXPECT_TRUE(fetch_latest_version(cfg()));
    EXPECT_EQ(received("version.json").size(), 3u);
}

// A throw-away install directory for the local records.
class UpdateRecords : public ::testing::Test {
protected:
    temp_dir dir;
    env_override local{"LOCALAPPDATA", common::path_text(dir.path())};
    std::vector<std::string> lines;
    common::log_fn log = [this](const std::string& line) { lines.push_back(line); };

    static std::string minutes_ago(double minutes) {
        common::date_time t = platform::now_local();
        t.wall_us -= static_cast<std::int64_t>(minutes * 60 * 1'000'000);
        return common::format_iso_local(t);
    }
    void write_attempt(const json& record, const std::string& prefix = "") const {
        write_text(_update_attempt_path(), prefix + common::dump_line(record));
    }
};

TEST_F(UpdateRecords, AnAttemptIsOneLineOfJsonReplacedWhole) {
    EXPECT_EQ(_update_attempt_path(), dir.path() / "Programs" / "Tavelin" / "update_attempt.json");
    EXPECT_EQ(_update_attempt_read(), json::object());
    _update_attempt_write("2.29.0", "manuel");
    _update_attempt_write("2.30.0", "auto");
    std::string text = read_text(_update_attempt_path());
    json record = _update_attempt_read();
    EXPECT_EQ(text, "{\"version\": \"2.30.0\", \"at\": \"" + record["at"].get<std::string>() +
                        "\", \"from\": \"" + config::APP_VERSION + "\", \"origine\": \"auto\"}");
    auto at = common::parse_iso(record["at"].get<std::string>());
    ASSERT_TRUE(at);
    EXPECT_LT(std::llabs(_elapsed_us(*at)), 5'000'000);

    // A byte-order mark, or JSON that is no object, makes an empty record.
    write_text(_update_attempt_path(), "\xEF\xBB\xBF" + text);
    EXPECT_EQ(_update_attempt_read(), json::object());
    write_text(_update_attempt_path(), "[\"2.30.0\"]");
    EXPECT_EQ(_update_attempt_read(), json::object());
}

struct outcome_case {
    const char* id;
    json record;                          // "AT" in `at` is replaced by `minutes` ago
    double minutes = 6;
    std::optional<bool> result;
    std::vector<std::string> lines = {};  // "{at}" stands for the stored `at`
    bool notified = false;
    bool bom = false;
};

TEST_F(UpdateRecords, TheOutcomeIsJudgedOnceAfterFiveMinutes) {
    const std::string running = config::APP_VERSION;
    const outcome_case cases[] = {
        {"atteinte", {{"version", running}, {"at", "AT"}, {"from", "2.27.0"}, {"origine", "auto"}}, 6, true,
         {"  [maj] mise à jour vers " + running + " confirmée (version en cours : " + running + ")."}},
        {"depassee", {{"version", " 2.27.9 "}, {"at", "AT"}, {"origine", "manuel"}}, 6, true,
         {"  [maj] mise à jour vers 2.27.9 confirmée (version en cours : " + running + ")."}},
        {"pas_atteinte", {{"version", "2.30.0"}, {"at", "AT"}, {"from", running}, {"origine", "manuel"}}, 6, false,
         {"  [maj] ATTENTION : la mise à jour vers 2.30.0 n'a PAS abouti — la version en cours est toujours " + running +
          ". Tentative du {at} (manuel)."},
         true},
        {"sans_at", {{"version", "2.30.0"}}, 0, false,
         {"  [maj] ATTENTION : la mise à jour vers 2.30.0 n'a PAS abouti — la version en cours est toujours " + running +
          ". Tentative du ? (?)."},
         true},
        {"at_illisible", {{"version", running}, {"at", "hier"}}, 0, true,
         {"  [maj] mise à jour vers " + running + " confirmée (version en cours : " + running + ")."}},
        {"trop_tot", {{"version", running}, {"at", "AT"}}, 2, std::nullopt},
        {"trop_tot_echec", {{"version", "2.30.0"}, {"at", "AT"}}, 4.9, std::nullopt},
        {"deja_jugee", {{"version", "2.30.0"}, {"at", "AT"}, {"verifiee", true}, {"resultat", "non_aboutie"}}, 60,
         std::nullopt},
        {"sans_version", {{"version", ""}, {"at", "AT"}}, 60, std::nullopt},
        {"version_nulle", {{"version", nullptr}, {"at", "AT"}}, 60, std::nullopt},
        {"marque_bom", {{"version", "2.30.0"}, {"at", "AT"}}, 60, std::nullopt, {}, false, true},
        // More than a day ahead: no record, nothing judged, nothing written.
        {"datee_2099", {{"version", "2.30.0"}, {"at", "2099-01-01T00:00:00"}}, 0, std::nullopt},
        {"datee_dans_2_jours", {{"version", running}, {"at", "AT"}}, -48 * 60, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        json record = c.record;
        std::string at = minutes_ago(c.minutes);
        if (record.contains("at") && record["at"] == "AT") record["at"] = at;
        write_attempt(record, c.bom ? "\xEF\xBB\xBF" : "");
        std::string before = read_text(_update_attempt_path());
        lines.clear();
        std::vector<std::string> notes;
        EXPECT_EQ(update_outcome_check(log, [&](const std::string& n) { notes.push_back(n); }), c.result);

        std::vector<std::string> expected;
        for (const auto& l : c.lines) expected.push_back(common::replace_all(l, "{at}", at));
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(notes.size(), c.notified ? 1u : 0u);
        if (c.notified && !notes.empty()) {
            EXPECT_EQ(notes[0], "La dernière mise à jour (v2.30.0) ne s'est pas installée. Version en cours : v" + running + ".");
        }

        if (!c.result) {
            EXPECT_EQ(read_text(_update_attempt_path()), before);
            continue;
        }
        // Settled: the members as read, then the verdict; every later check is silent.
        json settled = record;
        settled["verifiee"] = true;
        settled["resultat"] = *c.result ? "aboutie" : "non_aboutie";
        EXPECT_EQ(read_text(_update_attempt_path()), common::dump_line(settled));
        lines.clear();
        EXPECT_EQ(update_outcome_check(log, [&](const std::string& n) { notes.push_back(n); }), std::nullopt);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(notes.size(), c.notified ? 1u : 0u);
    }
}

TEST_F(UpdateRecords, TheOutcomeCheckSaysNothingWithoutCallbacksAndSurvivesAFailingOne) {
    write_attempt({{"version", "2.30.0"}, {"at", minutes_ago(10)}});
    EXPECT_EQ(update_outcome_check(), false);
    write_attempt({{"version", "2.30.0"}, {"at", minutes_ago(10)}});
    EXPECT_EQ(update_outcome_check(log, [](const std::string&) { throw std::runtime_error("bulle"); }), false);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(_update_attempt_read()["resultat"], "non_aboutie");
}

TEST_F(UpdateRecords, ARefusalHoldsForOneVersionUntilItsDeadline) {
    EXPECT_FALSE(update_snoozed("2.30.0"));
    snooze_update("2.30.0");
    EXPECT_TRUE(update_snoozed("2.30.0"));
    EXPECT_FALSE(update_snoozed("2.31.0"));
    EXPECT_FALSE(update_snoozed("2.30"));
    json record = platform::read_json_file(_snooze_path(), false).value_or(json());
    EXPECT_EQ(read_text(_snooze_path()), "{\"version\": \"2.30.0\", \"until\": \"" + record["until"].get<std::string>() + "\"}");
    auto until = common::parse_iso(record["until"].get<std::string>());
    ASSERT_TRUE(until);
    EXPECT_NEAR(static_cast<double>(-_elapsed_us(*until)), 24.0 * 3600e6, 10e6);

    // A newer refusal replaces the older one.
    snooze_update("2.31.0", 1);
    EXPECT_TRUE(update_snoozed("2.31.0"));
    EXPECT_FALSE(update_snoozed("2.30.0"));
    // Within a day ahead it holds.
    write_text(_snooze_path(), "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-23 * 60) + "\"}");
    EXPECT_TRUE(update_snoozed("2.31.0"));

    const std::string broken[] = {
        "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(1) + "\"}",  // passed
        "{\"version\": \"2.31.0\", \"until\": \"bientôt\"}",
        "\xEF\xBB\xBF{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-60) + "\"}",
        "{\"version\": 2.31, \"until\": \"" + minutes_ago(-60) + "\"}",
        "{\"version\": \"2.31.0\"",
        // More than a day ahead: a clock set back, or a hand; no refusal.
        "{\"version\": \"2.31.0\", \"until\": \"2099-01-01T00:00:00\"}",
        "{\"version\": \"2.31.0\", \"until\": \"" + minutes_ago(-25 * 60) + "\"}",
    };
    for (const auto& text : broken) {
        write_text(_snooze_path(), text);
        EXPECT_FALSE(update_snoozed("2.31.0")) << text;
    }
}

}  // namespace
}  // namespace tavelin::update
