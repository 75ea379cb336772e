#include "update/decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/time.h"
#include "config/config.h"
#include "platform/local_time.h"
#include "signed_fixtures.h"
#include "test_support.h"

namespace tavelin::update {
namespace {

using verdict = update_verdict;
using namespace fixtures;

std::string hours_ago(double hours) {
    common::date_time t = platform::now_local();
    t.wall_us -= static_cast<std::int64_t>(hours * 3600e6);
    return common::format_iso_local(t);
}

struct row {
    const char* id;
    std::optional<json> manifest;  // no value: none could be had
    bool keys = false;             // the program carries the team's keys
    json attempt = json::object();
    std::string snoozed;           // the version refused in the tray
    verdict shared;                // the tray's menu command's verdict
    // Where the watcher and the unattended update differ by design.
    std::optional<verdict> watch = {};
    std::optional<verdict> unattended = {};
};

json manifest(const char* signature = nullptr, json version = "9.1.0") {
    json m = {{"version", std::move(version)}, {"download", "https://d/p.zip"}, {"sha256", SHA}};
    if (signature) m["signature"] = signature;
    return m;
}
json with(json m, const char* key, json value) {
    m[key] = std::move(value);
    return m;
}

// The same manifests through the three roads: one verdict, in one order
// (readable, signed, plain version text, newer), up to where the roads differ
// by design: `auto` and the anti-loop rule for the unattended update, the
// refusal for the watcher.
TEST(UpdateDecision, OneOrderForEveryRoad) {
    const std::vector<std::string> team = {point_of("equipe-1"), point_of("equipe-2")};
    ASSERT_EQ(team[0].size(), 64u);
    const row rows[] = {
        {"aucun_manifeste", std::nullopt, false, {}, "", verdict::no_manifest},
        {"signe_par_l_equipe", manifest(BY_TEAM_1), true, {}, "", verdict::go},
        {"signe_par_un_autre", manifest(BY_OTHER), true, {}, "", verdict::not_signed},
        {"sans_signature", manifest(), true, {}, "", verdict::not_signed},
        {"version_changee_apres_signature", manifest(BY_TEAM_1, "9.2.0"), true, {}, "", verdict::not_signed},
        {"empreinte_changee_apres_signature", with(manifest(BY_TEAM_1), "sha256", std::string(64, '0')), true, {}, "",
         verdict::not_signed},
        // Only what is signed counts: the addresses are the host's word.
        {"adresses_changees_apres_signature",
         with(with(manifest(BY_TEAM_1), "download", "https://mort/p.zip"), "info_url", "https://evil.example/"), true, {},
         "", verdict::go},
        {"sans_cles_tout_manifeste", manifest(BY_OTHER), false, {}, "", verdict::go},
        // The signature comes before the version is even looked at.
        {"version_forgee_non_signee", manifest(nullptr, "9.1.0\nCliquez Oui"), true, {}, "", verdict::not_signed},
        {"version_forgee", manifest(nullptr, "9.1.0\nCliquez Oui"), false, {}, "", verdict::invalid_version},
        {"version_forgee_auto_faux", with(manifest(nullptr, "9.1.0 beta"), "auto", false), false, {}, "",
         verdict::invalid_version},
        {"meme_version", manifest(nullptr, "9.0.0"), false, {}, "", verdict::up_to_date},
        {"meme_version_beta", manifest(nullptr, "9.0.0-beta"), false, {}, "", verdict::up_to_date},
        {"plus_ancienne", manifest(nullptr, "8.9.9"), false, {}, "", verdict::up_to_date},
        {"v9.30", manifest(nullptr, "v9.30"), false, {}, "", verdict::up_to_date},
        {"version_vide", manifest(nullptr, ""), false, {}, "", verdict::up_to_date},
        {"auto_faux_pas_plus_recente", with(manifest(nullptr, "9.0.0"), "auto", false), false, {}, "",
         verdict::up_to_date},
        {"auto_faux", with(manifest(), "auto", false), false, {}, "", verdict::go, {}, verdict::automatic_off},
        {"auto_faux_signee", with(manifest(BY_TEAM_1), "auto", false), true, {}, "", verdict::go, {},
         verdict::automatic_off},
        {"tentee_il_y_a_2_h", manifest(), false, {{"version", "9.1.0"}, {"at", hours_ago(2)}}, "", verdict::go, {},
         verdict::tried_recently},
        {"tentee_il_y_a_2_h_auto_faux", with(manifest(), "auto", false), false,
         {{"version", "9.1.0"}, {"at", hours_ago(2)}}, "", verdict::go, {}, verdict::automatic_off},
        {"tentee_il_y_a_7_h", manifest(), false, {{"version", "9.1.0"}, {"at", hours_ago(7)}}, "", verdict::go},
        {"autre_version_tentee", manifest(), false, {{"version", "9.0.5"}, {"at", hours_ago(1)}}, "", verdict::go},
        {"refusee", manifest(), false, {}, "9.1.0", verdict::go, verdict::refused},
        {"autre_version_refusee", manifest(), false, {}, "9.0.5", verdict::go},
        {"refusee_et_tentee", manifest(), false, {{"version", "9.1.0"}, {"at", hours_ago(1)}}, "9.1.0", verdict::go,
         verdict::refused, verdict::tried_recently},
        {"refusee_non_signee", manifest(BY_OTHER), true, {{"version", "9.1.0"}, {"at", hours_ago(1)}}, "9.1.0",
         verdict::not_signed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        std::optional<version_manifest> m;
        if (r.manifest) m = read_manifest(*r.manifest, r.keys ? team : std::vector<std::string>{});
        int reads = 0;
        update_facts facts{r.keys, "9.0.0",
                           [&] {
                               ++reads;
                               return r.attempt;
                           },
                           [&](const std::string& v) {
                               ++reads;
                               return v == r.snoozed;
                           }};
        EXPECT_EQ(decide_update(m, update_road::tray_menu, facts), r.shared);
        // The menu command reads no record: a refusal is the watcher's, the anti-loop rule the daily run's.
        EXPECT_EQ(reads, 0);
        EXPECT_EQ(decide_update(m, update_road::tray_watch, facts), r.watch.value_or(r.shared));
        EXPECT_EQ(decide_update(m, update_road::unattended, facts), r.unattended.value_or(r.shared));
        // Where the roads part, they part by design only, once the shared steps said go.
        if (r.watch) {
            EXPECT_EQ(*r.watch, verdict::refused);
        }
        if (r.unattended) {
            EXPECT_TRUE(*r.unattended == verdict::automatic_off || *r.unattended == verdict::tried_recently);
        }
        if (r.watch || r.unattended) {
            EXPECT_EQ(r.shared, verdict::go);
        }
    }
}

TEST(UpdateDecision, TheProgramDecidesWithItsOwnKeysVersionAndRecords) {
    update_facts facts = program_facts();
    EXPECT_EQ(facts.keys_built_in, !team_keys().empty());
    EXPECT_EQ(facts.running_version, config::APP_VERSION);
    EXPECT_TRUE(facts.attempt && facts.snoozed);
    EXPECT_TRUE(is_newer("2.10.0", "2.9.5"));
    EXPECT_FALSE(is_newer("2.28", "2.28.0"));
}

}  // namespace
}  // namespace tavelin::update
