/*
 * Checks the update manifest in three layers. read_manifest turns JSON into a typed record and
 * tells whether a team key signed it, _ver_tuple turns a version into whole numbers that can be
 * compared, and fetch_latest_version gets the manifest over HTTP. The first two are called
 * directly on literal values. The last runs against a local backend: a test queues a reply with
 * script(), makes the call, then looks at the requests the backend noted, whose list keeps growing
 * through later script() calls within one test.
 */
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
#include "signed_fixtures.h"
#include "test_support.h"

namespace tavelin::update {
namespace {

namespace fs = std::filesystem;
using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

using key = std::vector<long long>;
using namespace fixtures;

// The default version and digest are the values that BY_TEAM_1 and BY_TEAM_2 sign, so changing
// either default makes the rows that expect a trusted manifest fail. The other members may change
// freely, as they are not part of what is signed.
json signed_manifest(const char* signature, const json& version = "9.1.0", const json& sha256 = SHA) {
    return {{"version", version}, {"auto", true}, {"download", "https://x/p.zip"}, {"sha256", sha256},
            {"signature", signature}};
}

// Every member the program uses, read once: texts trimmed, the digest in
// lower case, the sources in order and each once, `auto` true unless it says
// otherwise; an empty object or another JSON value is no manifest.
TEST(ReadManifest, EveryMemberTypedOnce) {
    // The blanks around the download address matter: once trimmed, it equals the mirror, and the
    // two collapse into a single source that keeps the first name, "download".
    auto m = read_manifest({{"version", " 9.1.0 "},
                            {"auto", "false"},
                            {"download", " https://a/p.zip "},
                            {"mirror", "https://a/p.zip"},
                            {"sha256", " ABC "},
                            {"info_url", " https://d/info "},
                            {"autre", 1}},
                           {});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "9.1.0");
    EXPECT_TRUE(m->plain_version);
    EXPECT_FALSE(m->automatic);
    ASSERT_EQ(m->sources.size(), 1u);
    EXPECT_EQ(m->sources[0].name, "download");
    EXPECT_EQ(m->sources[0].url, "https://a/p.zip");
    EXPECT_EQ(m->sha256, "abc");
    EXPECT_EQ(m->info_url, "https://d/info");
    EXPECT_FALSE(m->signed_by_team);

    // A number under "download" is not an address and gives no source, so "mirror" comes first.
    // The missing version becomes an empty text, which still counts as plain, and the missing
    // `auto` counts as true.
    auto bare = read_manifest({{"mirror", "https://m/p.zip"}, {"download", 12}}, {});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->version, "");
    EXPECT_TRUE(bare->plain_version);
    EXPECT_TRUE(bare->automatic);
    ASSERT_EQ(bare->sources.size(), 1u);
    EXPECT_EQ(bare->sources[0].name, "mirror");
    EXPECT_EQ(bare->sha256, "");

    // Plain version texts, and what is not one.
    for (const json& v : {json("2.29.0-beta"), json(2.5), json(nullptr), json("1+x.y-z")})
        EXPECT_TRUE(read_manifest({{"version", v}}, {})->plain_version) << v.dump();
    // The third text holds only characters a version may have, but is 42 characters long: length
    // alone is enough for refusal. The others fail on a line break, a space and a letter outside
    // ASCII.
    for (const json& v : {json("9.0.0\nCliquez Oui"), json("9 0"), json("9." + std::string(40, '1')), json("é")})
        EXPECT_FALSE(read_manifest({{"version", v}}, {})->plain_version) << v.dump();
    // The cut is made at 32 characters of the original text, before escaping: 5 for "9.0.0", 1 for
    // the line break, 1 for U+202E, which reverses the reading direction, and 25 of the 40 "x".
    // The shown text is therefore longer than 32.
    EXPECT_EQ(shown_version(*read_manifest({{"version", "9.0.0\n\u202e" + std::string(40, 'x')}}, {})),
              "9.0.0\\n\\u202e" + std::string(25, 'x'));

    for (const json& none : {json::object(), json::array({1}), json("9.0.0"), json(nullptr)})
        EXPECT_FALSE(read_manifest(none, {})) << none.dump();
}

TEST(ReadManifest, OnlyTheTeamsKeysSignAVersionAndItsDigest) {
    const std::vector<std::string> team = {point_of("equipe-1"), point_of("equipe-2")};
    ASSERT_EQ(team[0].size(), 64u);
    ASSERT_EQ(team[1].size(), 64u);
    std::string upper = SHA;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string der = common::base64_decode(BY_TEAM_1).value_or("");
    // Must stay ahead of pop_back below: a failed decode gives an empty string here, and pop_back
    // on an empty string is undefined.
    ASSERT_EQ(der.size(), 71u);
    std::string truncated = der;
    truncated.pop_back();
    struct row {
        const char* id;
        json manifest;
        bool trusted;
    };
    // The refused rows each spoil one thing in an otherwise trusted manifest. The row with an
    // upper-case digest and blanks is still trusted, so the signature is checked over the trimmed,
    // lower-cased values and not over the raw JSON texts. The altered digest keeps its length and
    // changes its first character only.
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
    // value() throws when there is no manifest, so this also requires that a bad signature leaves
    // the manifest readable and merely clears signed_by_team.
    for (const row& r : rows) EXPECT_EQ(read_manifest(r.manifest, team).value().signed_by_team, r.trusted) << r.id;
    // Without keys, nothing is signed.
    EXPECT_FALSE(read_manifest(signed_manifest(BY_TEAM_1), {}).value().signed_by_team);
}

// The text is split at the dots and a piece that is not entirely a whole number counts as 0:
// "v2.30" gives 0 and 30, "2rc1.4" gives 0 and 4. Blanks around a piece and a leading sign are
// accepted, an empty piece is 0, and a number too large stops at the largest long long. JSON
// numbers go through their text, so 2.5 gives 2 and 5.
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
    // Vectors compare at the first piece that differs: 2.10.0 beats 2.9.5 because 10 > 9, where a
    // text comparison would say the opposite. When one is the start of the other, the longer is
    // greater, so 2.28.0 counts as newer than 2.28.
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
    // Whole seconds, rounded down, the unit of the `t` parameter checked below.
    auto before = platform::now_utc_us() / 1'000'000;
    auto manifest = fetch_latest_version(c);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "2.30.0");
    EXPECT_TRUE(manifest->automatic);

    json got = received("version.json").at(0);
    EXPECT_EQ(got["method"], "GET");
    std::string target = got["target"];
    ASSERT_TRUE(common::starts_with(target, "/version.json?t=")) << target;
    // "/version.json?t=" is 16 characters long, so the rest is the time alone. It may equal
    // `before`, and five seconds are left for a slow run.
    long long t = std::stoll(target.substr(16));
    EXPECT_GE(t, before);
    EXPECT_LE(t, before + 5);
    EXPECT_EQ(got["headers"]["cache-control"], "no-cache, no-store");
    EXPECT_EQ(got["headers"]["pragma"], "no-cache");
    EXPECT_EQ(got["headers"]["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin");

    // A URL that already has a query gets "&".
    c.version_url = "  " + backend.http + "/version.json?canal=stable  ";
    // The blanks around the configured address have to be trimmed as well, or the request would
    // not arrive.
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
    // Four calls, four requests: a failed fetch is not tried again, even after a status 500.
    EXPECT_EQ(received("version.json").size(), 4u);

    config::settings c = cfg();
    c.version_url = " ";
    EXPECT_FALSE(fetch_latest_version(c));
    c.version_url = "http://127.0.0.1:1/version.json";
    EXPECT_FALSE(fetch_latest_version(c));
    // The count has not moved: the blank address sent nothing, and the other one points to a port
    // other than the backend's.
    EXPECT_EQ(received("version.json").size(), 4u);

    // Not an object: no manifest.
    script({{"function", "version.json"}, {"raw", "[1, 2]"}});
    EXPECT_FALSE(fetch_latest_version(cfg()));
}

// An endless manifest, or one past its cap, is no manifest; reading stops at
// the cap.
TEST_F(FetchManifest, AnEndlessOrOversizedManifestIsNone) {
    // Blanks are allowed before a JSON value, so the parser has no early reason to refuse this
    // body; without a cap the call would go on reading.
    script({{"function", "version.json"}, {"stream", {{"chunk", std::string(64 * 1024, ' ')}}}});
    EXPECT_FALSE(fetch_latest_version(cfg()));
    // The JSON text takes 20 bytes, so this body exceeds the cap by 20. The resize below removes
    // trailing blanks only: the same JSON at exactly the cap must be accepted.
    std::string oversized = "{\"version\": \"9.9.9\"}" + std::string(MANIFEST_MAX_BYTES, ' ');
    script({{"function", "version.json"}, {"raw", oversized}});
    EXPECT_FALSE(fetch_latest_version(cfg()));
    oversized.resize(MANIFEST_MAX_BYTES);
    script({{"function", "version.json"}, {"raw", oversized}});
    EXPECT_TRUE(fetch_latest_version(cfg()));
    EXPECT_EQ(received("version.json").size(), 3u);
}

}  // namespace
}  // namespace tavelin::update
