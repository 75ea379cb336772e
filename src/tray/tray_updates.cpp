// The tray's update offers (its menu command and its six-hourly watcher) and
// its notices of failed runs.
#include <build_settings.h>

#include "common/text.h"
#include "common/url.h"
#include "config/config.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "tray/tray.h"
#include "update/decision.h"
#include "update/self_update.h"
#include "update/update_records.h"

namespace tavelin::tray {

namespace {

std::string offer_text(const std::string& first_words, const std::string& latest) {
    return first_words + " (v" + latest + " — vous avez la v" + config::APP_VERSION +
           ").\n\nMettre à jour maintenant ?\n\nLa mise à jour est automatique (~1 minute), conserve vos "
           "informations, et l'icône redémarre toute seule.";
}

}  // namespace

std::string info_page(const update::version_manifest& manifest) {
    // The signature does not cover `info_url`: a page of the dashboard's own
    // host (scheme, host and port), or the dashboard's download page. Whoever
    // can change the manifest cannot send the collaborator elsewhere.
    const auto dashboard = common::parse_url(DASHBOARD_URL);
    const auto page = common::parse_url(manifest.info_url);
    if (dashboard && page && page->scheme == dashboard->scheme && page->host == dashboard->host &&
        page->port == dashboard->port)
        return manifest.info_url;
    // Built in place: GCC 12 warns falsely about a temporary's bounds here.
    std::string info;
    info.reserve(64);
    info += DASHBOARD_URL;
    info += "/info";
    return info;
}

void apply_update(const tray_context& t, const update::version_manifest& manifest) {
    const std::string& latest = manifest.version;
    t.env.notify("Téléchargement de la mise à jour v" + latest + "…");
    update::_update_attempt_write(latest, "manuel");
    bool handed_off = false;
    try {
        handed_off = update::self_update(manifest, {}, true);
    } catch (...) {
        handed_off = false;
    }
    if (handed_off) {
        t.env.notify("Installation en cours — l'icône va redémarrer automatiquement.");
        do_quit(t);
        return;
    }
    t.env.box("La mise à jour automatique a échoué.\n\nLa page de téléchargement va s'ouvrir pour une mise à jour "
              "manuelle.",
              "Tavelin — mise à jour", platform::box_kind::warning);
    t.env.open(info_page(manifest));
}

void _update_now(const tray_context& t) {
    const std::optional<update::version_manifest> manifest = update::fetch_latest_version(t.cfg);
    switch (update::decide_update(manifest, update::update_road::tray_menu)) {
        case update::update_verdict::not_signed:
            // A version that is no version text is never shown, signed or not.
            if (!manifest->plain_version) break;
            t.env.box("La version " + update::shown_version(*manifest) +
                          " publiée n'a pas de signature valide de l'équipe : elle ne sera pas installée.",
                      "Tavelin — mise à jour", platform::box_kind::warning);
            return;
        case update::update_verdict::up_to_date:
            t.env.notify(std::string("Vous êtes à jour (v") + config::APP_VERSION + ").");
            return;
        case update::update_verdict::go:
            if (t.env.ask(offer_text("Une nouvelle version est disponible", manifest->version), "Tavelin — mise à jour"))
                apply_update(t, *manifest);
            return;
        default: break;
    }
    // Nothing to be had, or a version that is no version.
    t.env.notify("Vérification impossible (pas de connexion ?).");
}

// The manifest's fetch takes up to its time-out: on a thread of its own, the
// menu stays open to the collaborator meanwhile.
void do_update(const tray_context& t) {
    detached(t.env.notify, "« Mettre à jour le logiciel »", [&t] { _update_now(t); });
}

bool _update_check(const tray_context& t) {
    const std::optional<update::version_manifest> manifest = update::fetch_latest_version(t.cfg);
    // A version the team did not sign, or one refused lately, is never offered.
    if (update::decide_update(manifest, update::update_road::tray_watch) != update::update_verdict::go) return false;
    if (t.env.ask(offer_text("Une nouvelle version du logiciel de rapport est disponible", manifest->version),
                  "Tavelin — mise à jour disponible")) {
        apply_update(t, *manifest);
        return true;
    }
    update::snooze_update(manifest->version);
    return false;
}

void update_watch(const tray_context& t, const tray_waits& waits, const wait_fn& wait) {
    if (!wait(waits.update_first)) return;
    try {
        update::update_outcome_check({}, [&t](const std::string& text) { t.env.notify(text); });
    } catch (...) {
        // The attempt is judged again at the next start or daily run.
    }
    for (;;) {
        bool accepted = false;
        try {
            accepted = _update_check(t);
        } catch (...) {
            // Nothing to tell: the next check comes after the wait.
        }
        // An accepted offer ends the watcher, whatever became of the update.
        if (accepted || !wait(waits.update_every)) return;
    }
}

void _status_check(const tray_context& t) {
    const json record = run::read_last_run();
    const std::string at = common::text_of(common::member(record, "at"));
    if (at.empty() || common::truthy_member(record, "ok")) return;
    const std::filesystem::path marker_path = config::install_dir() / NOTICE_MARKER_FILE;
    if (auto marker = platform::read_json_file(marker_path, false))
        if (marker->is_object() && common::member(*marker, "at").is_string() &&
            common::member(*marker, "at").get<std::string>() == at)
            return;
    const json& failed = common::member(record, "failed");
    std::string day = "?";
    if (failed.is_array() && !failed.empty())
        day = common::text_of(failed.back());
    else if (!common::text_of(common::member(record, "target")).empty())
        day = common::text_of(common::member(record, "target"));
    t.env.notify("Le rapport du " + common::escape_controls(day) +
                 " n'a pas pu être envoyé. Il sera retenté automatiquement au prochain rapport (ou : clic droit → "
                 "Générer le rapport maintenant).");
    // Written even when the notification could not be shown.
    try {
        json marker = json::object();
        marker["at"] = at;
        platform::write_file_atomic(marker_path, common::dump_line(marker));
    } catch (...) {
        // Unwritten, the marker brings the notice again at the next check.
    }
}

void status_watch(const tray_context& t, const tray_waits& waits, const wait_fn& wait) {
    if (!wait(waits.status_first)) return;
    for (;;) {
        try {
            _status_check(t);
        } catch (...) {
            // An unreadable record says nothing: the next check comes after the wait.
        }
        if (!wait(waits.status_every)) return;
    }
}

}  // namespace tavelin::tray
