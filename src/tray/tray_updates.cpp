// The tray's update offers (its menu command and its six-hourly watcher) and
// its notices of failed runs.
#include <build_settings.h>

#include "common/text.h"
#include "common/url.h"
#include "config/config.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "tray/tray.h"
#include "update/manifest.h"
#include "update/self_update.h"

namespace tavelin::tray {

namespace {

// The published version; only a usable manifest is asked.
std::string latest_of(const json& manifest) { return update::published_version(manifest).value_or(""); }

bool is_newer(const json& manifest) {
    return update::_ver_tuple(common::member(manifest, "version")) > update::_ver_tuple(json(config::APP_VERSION));
}

// A manifest there is something to read in, whose version may be shown.
bool usable(const std::optional<json>& manifest) {
    return manifest && manifest->is_object() && !manifest->empty() && update::published_version(*manifest);
}

std::string offer_text(const std::string& first_words, const std::string& latest) {
    return first_words + " (v" + latest + " — vous avez la v" + config::APP_VERSION +
           ").\n\nMettre à jour maintenant ?\n\nLa mise à jour est automatique (~1 minute), conserve vos "
           "informations, et l'icône redémarre toute seule.";
}

}  // namespace

std::string info_page(const json& manifest) {
    // The address comes from the server: only a web page the program would
    // itself call is opened, never a file or a program.
    std::string url(common::trim(common::text_of(common::member(manifest, "info_url"))));
    if (!url.empty() && !common::url_refusal(url)) return url;
    std::string page;
    page.reserve(64);
    page += build::dashboard_url;
    page += "/info";
    return page;
}

void apply_update(const tray_context& t, const json& manifest) {
    const std::string latest = latest_of(manifest);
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

void do_update(const tray_context& t) {
    std::optional<json> manifest = update::fetch_latest_version(t.cfg);
    if (!usable(manifest)) {
        t.env.notify("Vérification impossible (pas de connexion ?).");
        return;
    }
    const std::string latest = latest_of(*manifest);
    if (!update::manifest_trusted(*manifest)) {
        t.env.box("La version " + latest + " publiée n'a pas de signature valide de l'équipe : elle ne sera pas installée.",
                  "Tavelin — mise à jour", platform::box_kind::warning);
        return;
    }
    if (is_newer(*manifest)) {
        if (t.env.ask(offer_text("Une nouvelle version est disponible", latest), "Tavelin — mise à jour"))
            apply_update(t, *manifest);
        return;
    }
    t.env.notify(std::string("Vous êtes à jour (v") + config::APP_VERSION + ").");
}

bool _update_check(const tray_context& t) {
    std::optional<json> manifest = update::fetch_latest_version(t.cfg);
    // A version the team did not sign is never offered.
    if (!usable(manifest) || !update::manifest_trusted(*manifest) || !is_newer(*manifest)) return false;
    const json& version = common::member(*manifest, "version");
    if (update::update_snoozed(version)) return false;
    if (t.env.ask(offer_text("Une nouvelle version du logiciel de rapport est disponible", latest_of(*manifest)),
                  "Tavelin — mise à jour disponible")) {
        apply_update(t, *manifest);
        return true;
    }
    update::snooze_update(version);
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
