#include "update/self_update.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/failure.h"
#include "common/text.h"
#include "common/text_case.h"
#include "config/config.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/local_time.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "update/decision.h"
#include "update/update_records.h"

namespace tavelin::update {

namespace {

namespace fs = std::filesystem;

// The update lock while this process holds it. After a hand-off it stays
// held until the process ends.
platform::named_lock _MAJ_MUTEX;

const char* const NO_VALID_SOURCE = "  [maj] aucune source de telechargement valide -> mise a jour annulee.";

// Deletes a folder and what it holds without ever following a link: a link
// is removed itself, never what it points to. What cannot be deleted stays.
void remove_contents(const fs::path& folder) {
    auto entries = platform::list_folder(folder);
    if (!entries) return;
    std::error_code ec;
    for (const auto& e : *entries) {
        if (e.is_folder && !e.is_link) {
            remove_contents(e.path);
        }
        fs::remove(e.path, ec);
    }
}

// Empties the working folder (ignoring what cannot be deleted: an earlier
// installer may still run from it) and makes in it a folder new for this
// attempt, so that nothing an earlier attempt left is ever taken for this
// package.
fs::path new_attempt_folder() {
    fs::path work = _update_work_folder();
    std::error_code ec;
    // The working folder itself may be a link someone left: then only the link goes.
    if (auto siblings = platform::list_folder(work.parent_path())) {
        for (const auto& e : *siblings) {
            if (e.path.filename() == work.filename() && e.is_link) fs::remove(work, ec);
        }
    }
    remove_contents(work);
    fs::create_directories(work, ec);
    if (!fs::is_directory(work, ec)) throw update_error("création du dossier de mise à jour impossible : " + common::path_text(work));
    std::string stamp = common::format_iso_local(platform::now_local()).substr(0, 19);
    stamp = common::replace_all(common::replace_all(stamp, ":", ""), "-", "");
    for (int n = 1; n <= 100; ++n) {
        std::string name = "essai-";
        name += stamp;
        if (n > 1) name.append("-").append(std::to_string(n));
        fs::path attempt = work / name;
        if (fs::create_directory(attempt, ec) && !ec) return attempt;
    }
    throw update_error("création du dossier de mise à jour impossible : " + common::path_text(work));
}

// The installer of the package: the folders are walked from the top, each
// folder's files before its subfolders, sibling folders in the order the
// system lists them; only a file the package itself wrote counts.
std::optional<fs::path> find_installer(const fs::path& folder, const std::string& prefix,
                                       const std::set<std::string>& written) {
    auto entries = platform::list_folder(folder);
    if (!entries) return std::nullopt;
    for (const auto& e : *entries) {
        std::string name = common::path_text(e.path.filename());
        if (!e.is_folder && !e.is_link && name == INSTALLER_NAME && written.count(prefix + name)) return e.path;
    }
    for (const auto& e : *entries) {
        if (!e.is_folder || e.is_link) continue;
        if (auto found = find_installer(e.path, prefix + common::path_text(e.path.filename()) + "/", written))
            return found;
    }
    return std::nullopt;
}

bool same_name(std::string_view a, std::string_view b) { return common::to_lower(a) == common::to_lower(b); }

// A failure's description without the addresses it may quote (the source's
// own, a redirection's): a download URL can carry a token, and log lines
// name the source only.
std::string without_addresses(std::string text, const std::string& url) {
    if (!url.empty()) text = common::replace_all(text, url, "(adresse)");
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        if (at + 3 >= text.size() || text[at + 3] == ' ') {  // a scheme named alone ("https://")
            at += 3;
            continue;
        }
        std::size_t start = at;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+' ||
                             text[start - 1] == '-' || text[start - 1] == '.'))
            --start;
        std::size_t end = text.find_first_of(" \t»\"'", at);
        if (end == std::string::npos) end = text.size();
        text.replace(start, end - start, "(adresse)");
        at = start + 9;
    }
    return text;
}

}  // namespace

std::string _sha256_fichier(const std::filesystem::path& path) {
    platform::file_ptr file = platform::open_for_reading(path);
    if (!file) throw update_error("lecture du paquet impossible : " + common::path_text(path));
    platform::digest sha(platform::digest_kind::sha256);
    std::vector<char> block(SHA256_BLOCK_SIZE);
    while (true) {
        std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n > 0) sha.update(block.data(), n);
        if (n < block.size()) break;
    }
    if (std::ferror(file.get())) throw update_error("lecture du paquet impossible : " + common::path_text(path));
    return sha.hex();
}

bool _maj_verrou_pris(const common::log_fn& log) {
    // A lock of its own first: a second attempt of this process is refused
    // and must not let go of the one it already holds.
    platform::named_lock lock(UPDATE_MUTEX_NAME);
    switch (lock.state()) {
        case platform::lock_state::acquired: _MAJ_MUTEX = std::move(lock); return true;
        case platform::lock_state::held_elsewhere:
            common::log_line(log, "  [maj] une mise a jour est deja en cours ailleurs -> ignoree.");
            return false;
        case platform::lock_state::unavailable: return true;  // the update goes on without a lock
    }
    return true;
}

void _maj_verrou_rendu() { _MAJ_MUTEX.release(); }

std::filesystem::path _update_work_folder() {
    std::string temp = platform::profile_env("TEMP").value_or("");
    fs::path folder = common::u8path(temp);
    // A relative folder would resolve against the current directory.
    if (temp.empty() || !folder.is_absolute())
        throw update_error("dossier temporaire inconnu ou relatif (TEMP = « " + temp + " »)");
    return folder / WORK_FOLDER_NAME;
}

bool _self_update_impl(const version_manifest& manifest, const common::log_fn& log, bool ui) {
    const std::vector<package_source>& sources = manifest.sources;
    if (sources.empty()) return false;

    const std::string& expected = manifest.sha256;
    if (expected.empty()) {
        common::log_line(log, NO_VALID_SOURCE);
        return false;
    }

    fs::path attempt = new_attempt_folder();
    // The package lies beside the folder it is unpacked into, never in it.
    fs::path package = attempt / "update.zip";
    bool accepted = false;
    for (const auto& [name, url] : sources) {
        try {
            platform::http_response r = platform::http_download(url, {{"User-Agent", USER_AGENT}}, package,
                                                                     {DOWNLOAD_TIMEOUT_S, DOWNLOAD_DEADLINE_S, 0});
            if (!platform::is_success(r.status))
                throw platform::http_error("HTTP " + std::to_string(r.status) + (r.reason.empty() ? "" : " " + r.reason));
        } catch (const std::exception& e) {
            common::log_line(log, "  [maj] telechargement depuis « " + name + " » impossible (" +
                                      without_addresses(e.what(), url) + ").");
            continue;
        }
        if (_sha256_fichier(package) != expected) {
            common::log_line(log, "  [maj] empreinte SHA-256 invalide depuis « " + name + " » -> source ignoree.");
            std::error_code ec;
            fs::remove(package, ec);
            continue;
        }
        if (name != "download")
            common::log_line(log, "  [maj] source principale indisponible, telechargement via « " + name + " ».");
        accepted = true;
        break;
    }
    if (!accepted) {
        common::log_line(log, NO_VALID_SOURCE);
        return false;
    }

    fs::path content = attempt / "paquet";
    std::error_code ec;
    if (!fs::create_directory(content, ec) || ec)
        throw update_error("création du dossier de mise à jour impossible : " + common::path_text(content));
    std::vector<std::string> files = common::zip_extract(package, content, PACKAGE_LIMITS);
    auto installer = find_installer(content, "", std::set<std::string>(files.begin(), files.end()));
    if (!installer) return false;

    common::log_line(log, "  [maj] installation silencieuse lancée : " + common::path_text(*installer));
    std::vector<std::pair<std::string, std::string>> env = platform::environment();
    if (!ui) {
        std::erase_if(env, [](const auto& var) { return same_name(var.first, "TV_NO_UI"); });
        env.emplace_back("TV_NO_UI", "1");
    }
    platform::start_detached(*installer, {"--install-silent"}, env, {}, platform::start_mode::detached);
    return true;
}

bool self_update(const version_manifest& manifest, const common::log_fn& log, bool ui) {
    if (!_maj_verrou_pris(log)) return false;
    // Given up on every way out but a hand-off, a failure's included.
    struct release_unless_started {
        bool started = false;
        ~release_unless_started() {
            if (!started) _maj_verrou_rendu();
        }
    } lock;
    lock.started = _self_update_impl(manifest, log, ui);
    return lock.started;
}

bool auto_update_if_available(const config::settings& cfg, const common::log_fn& log) {
    try {
        std::optional<version_manifest> manifest = fetch_latest_version(cfg);
        update_facts facts = program_facts();
        facts.running_version = cfg.app_version;
        switch (decide_update(manifest, update_road::unattended, facts)) {
            case update_verdict::not_signed:
                common::log_line(log, "  [maj] version " + shown_version(*manifest) +
                                          " refusée : signature absente ou invalide.");
                return false;
            case update_verdict::invalid_version:
                // A version that is not to be installed anyway is not worth a line.
                if (!manifest->automatic) return false;
                // Refused before anything is recorded; the line shows its start, escaped.
                common::log_line(log, "  [maj] version publiée invalide (« " + shown_version(*manifest) +
                                          " ») -> mise à jour ignorée.");
                return false;
            case update_verdict::tried_recently:
                common::log_line(log, "  [maj] " + manifest->version +
                                          " déjà tentée récemment -> pas de nouvelle tentative avant 6 h (anti-boucle).");
                return false;
            case update_verdict::go: break;
            default: return false;  // nothing to say: no manifest, up to date, not automatic
        }
        const std::string& target = manifest->version;
        _update_attempt_write(target, "auto");
        common::log_line(log, "  [maj] nouvelle version " + target + " disponible -> mise à jour automatique.");
        try {
            return self_update(*manifest, log, false);
        } catch (...) {
            common::log_line(log, "  [maj] mise à jour automatique échouée (" + common::current_failure() +
                                      ") -> réessai au prochain run.");
        }
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace tavelin::update
