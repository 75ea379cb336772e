#include "workfolders/work_tree.h"

#include <array>
#include <chrono>
#include <unordered_map>
#include <stdexcept>

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "server/client.h"

namespace tavelin::workfolders {

namespace fs = std::filesystem;

namespace {

using common::log_line;

// "~" alone or before a separator: the home folder.
std::string expand_home(std::string text) {
    if (text.empty() || text[0] != '~' || (text.size() > 1 && text[1] != '\\' && text[1] != '/')) return text;
    auto home = platform::profile_env("USERPROFILE");
    if (!home || home->empty()) return text;
    return *home + text.substr(1);
}

// %NAME% references replaced by their values; an unset one stays as written.
std::string expand_variables(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('%', i);
        std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        std::string_view name = text.substr(open + 1, close - open - 1);
        auto value = name.empty() ? std::nullopt : platform::profile_env(name);
        if (value)
            out += *value;
        else
            out.append(text.substr(open, close - open + 1));
        i = close + 1;
    }
    return out;
}

// Names that Windows takes for devices whatever the extension ("CON.txt",
// "nul .md").
bool is_device_name(std::string_view piece) {
    std::string stem(piece.substr(0, piece.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (auto name : plain)
        if (stem == name) return true;
    if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        std::string_view digit = std::string_view(stem).substr(3);
        // COM0-9, and the superscripts ¹ ² ³ that Windows reads as digits.
        return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
               digit == "\xC2\xB2" || digit == "\xC2\xB3";
    }
    return false;
}

bool inside(const fs::path& root, const fs::path& p) {
    fs::path rel = p.lexically_normal().lexically_relative(root.lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

enum class made { ready, refused, failed };

// What one synchronisation has learnt of the tree: each level is looked at
// once, however many entries pass through it.
struct tree_walk {
    fs::path root;
    bool root_checked = false;
    std::string root_error;  // why the root could not be made
    struct level {
        made state;
        std::string error;
    };
    std::unordered_map<std::string, level> levels;  // "a/b" -> what is there
};

// The root and the folders above it are the user's: made when missing, links
// followed. Once per synchronisation.
const std::string& prepare_root(tree_walk& walk) {
    if (walk.root_checked) return walk.root_error;
    walk.root_checked = true;
    if (platform::kind_of(walk.root) == platform::path_kind::folder) return walk.root_error;
    std::vector<fs::path> missing;
    for (fs::path p = walk.root; !p.empty() && platform::kind_of(p) == platform::path_kind::missing; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        std::string error = platform::create_folder(*it);
        if (!error.empty() && platform::kind_of(*it) != platform::path_kind::folder) {
            walk.root_error = error;
            break;
        }
    }
    return walk.root_error;
}

// The folder root/pieces[0..count), made level by level. A level that is a
// link is never gone through: the entry is refused. A folder that another
// process made meanwhile is no failure. `created` tells whether the last
// level had to be made.
made make_folders(tree_walk& walk, const std::vector<std::string>& pieces, std::size_t count, bool& created,
                  std::string& error) {
    created = false;
    if (!prepare_root(walk).empty()) {
        error = walk.root_error;
        return made::failed;
    }
    fs::path at = walk.root;
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        at /= common::u8path(pieces[i]);
        key += (i ? "/" : "") + pieces[i];
        created = false;
        auto known = walk.levels.find(key);
        if (known != walk.levels.end()) {
            if (known->second.state == made::ready) continue;
            error = known->second.error;
            return known->second.state;
        }
        tree_walk::level found{made::ready, ""};
        switch (platform::kind_of(at)) {
            case platform::path_kind::folder: break;
            case platform::path_kind::link: found = {made::refused, "lien non suivi"}; break;
            default:
                found.error = platform::create_folder(at);
                if (found.error.empty())
                    created = true;
                else if (platform::kind_of(at) == platform::path_kind::folder)
                    found.error.clear();
                else
                    found.state = made::failed;
        }
        walk.levels.emplace(key, found);
        if (found.state != made::ready) {
            error = found.error;
            return found.state;
        }
    }
    return made::ready;
}

// An entry as its line names it: control characters escaped, one longer than
// any real path cut, and the cut shown.
std::string shown_entry(const std::string& entry) {
    return common::shown_text(entry) + (common::cp_length(entry) > common::SHOWN_CHARS ? "…" : "");
}

// CR LF and a lone CR both read as LF.
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether the file at `file` holds `wanted` but for its line ends. Throws
// for a file that is not UTF-8; `error` is set when it cannot be read.
bool same_text(const fs::path& file, platform::path_kind kind, const std::string& wanted, const std::string& shown,
               std::string& error) {
    if (kind == platform::path_kind::missing) return wanted.empty();
    // With CR LF line ends a file is at most twice the text: a larger one
    // differs and is not read at all.
    platform::file_content current = platform::read_file_capped(file, 2 * static_cast<std::uint64_t>(wanted.size()));
    if (current.too_big) return false;
    if (!current.bytes) {
        error = current.error;
        return false;
    }
    if (!common::is_valid_utf8(*current.bytes)) throw std::runtime_error(shown + " : fichier existant non UTF-8");
    return normalise_line_ends(*current.bytes) == normalise_line_ends(wanted);
}

}  // namespace

fs::path work_root(const config::settings& cfg) {
    std::string setting(common::trim(cfg.work_root));
    if (!setting.empty()) {
        std::string text = expand_variables(expand_home(setting));
        // Written with either separator; read with this system's own.
        for (char& c : text)
            if (c == '\\' || c == '/') c = static_cast<char>(fs::path::preferred_separator);
        return common::u8path(text);
    }
    return common::u8path(platform::profile_env("USERPROFILE").value_or("")) / "Documents" / "Ostrane";
}

std::optional<std::vector<std::string>> safe_pieces(std::string_view entry) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = entry.find_first_of("/\\", start);
        std::string_view piece = entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Two separators in a row, or one at the end, are one separator; a
        // leading one would name the root of a drive.
        if (piece.empty() && start > 0) {
            if (end == std::string_view::npos) break;
            start = end + 1;
            continue;
        }
        if (piece.empty() || piece == "." || piece == ".." || piece.find(':') != std::string_view::npos ||
            piece.find('\0') != std::string_view::npos || piece.back() == '.' || piece.back() == ' ' ||
            is_device_name(piece))
            return std::nullopt;
        pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

namespace {

// Throws when an answer of get-challenges cannot be used.
void check_tree_answer(const json& answer) {
    if (!answer.is_object()) throw std::runtime_error("réponse de get-challenges inattendue : objet JSON attendu");
    const json& work = common::member(answer, "work");
    if (common::truthy(work) && !work.is_object())
        throw std::runtime_error("réponse de get-challenges inattendue : « work » n'est pas un objet");
    if (common::truthy(common::member(work, "folders")) && !common::member(work, "folders").is_array())
        throw std::runtime_error("réponse de get-challenges inattendue : « folders » n'est pas une liste");
    if (common::truthy(common::member(work, "files")) && !common::member(work, "files").is_object())
        throw std::runtime_error("réponse de get-challenges inattendue : « files » n'est pas un objet");
}

}  // namespace

int ensure_work_folders(const config::settings& cfg, const common::log_fn& log) { return ensure_work_folders(cfg, log, tree_limits{}); }

int ensure_work_folders(const config::settings& cfg, const common::log_fn& log, const tree_limits& limits) {
    const std::string& name = cfg.collaborator;
    const std::string& email = cfg.collaborator_email;
    if (name.empty() && email.empty()) return 0;

    json answer;
    try {
        json request = json::object();
        request["collaborator"] = name;
        request["email"] = email;
        request["with_commits"] = false;
        request["with_work"] = true;
        server::call_note note;
        note.judge = [](const json& a) {
            check_tree_answer(a);
            return server::answer_taken::accepted;
        };
        note.log = log;
        answer = server::_post_json(cfg.challenges_function_url, cfg.supabase_key, request, server::CHALLENGES_TIMEOUT_S, note);
    } catch (const std::exception& e) {
        log_line(log, std::string("  [dossiers] serveur injoignable (") + e.what() + ").");
        return 0;
    }

    check_tree_answer(answer);
    const json& work = common::member(answer, "work");
    const json& folders = common::member(work, "folders");
    const json& files = common::member(work, "files");
    tree_walk walk;
    walk.root = work_root(cfg);
    const fs::path& root = walk.root;

    // Entries are taken in order, folders first, up to the limits; whatever
    // is left when one is reached gets one line.
    const std::size_t total = (folders.is_array() ? folders.size() : 0) + (files.is_object() ? files.size() : 0);
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    std::size_t handled = 0;
    bool stopped = false;
    auto may_go_on = [&] {
        if (stopped) return false;
        if (handled >= limits.entries) {
            log_line(log, "  [dossiers] liste du serveur trop longue : " + std::to_string(total - handled) +
                              " entrée(s) au-delà des " + std::to_string(limits.entries) + " premières ignorée(s).");
            stopped = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            log_line(log, "  [dossiers] synchronisation arrêtée au bout de " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.time).count()) +
                              " s : " + std::to_string(total - handled) + " entrée(s) non traitée(s).");
            stopped = true;
        }
        ++handled;
        return !stopped;
    };
    // The entry's pieces when it may be made below the root; a refused entry
    // that is no route out of the root gets its line.
    auto pieces_of = [&](const std::string& entry) -> std::optional<std::vector<std::string>> {
        auto pieces = safe_pieces(entry);
        if (!pieces) return std::nullopt;
        fs::path target = root;
        for (const auto& p : *pieces) target /= common::u8path(p);
        if (!inside(root, target)) return std::nullopt;
        if (pieces->size() > limits.depth) {
            log_line(log, "  [dossiers] " + shown_entry(entry) + " : plus de " + std::to_string(limits.depth) +
                              " niveaux, ignoré.");
            return std::nullopt;
        }
        return pieces;
    };

    int count = 0;
    if (folders.is_array()) {
        for (const json& f : folders) {
            if (!may_go_on()) break;
            std::string entry = common::as_text(f);
            auto pieces = pieces_of(entry);
            if (!pieces) continue;
            bool created = false;
            std::string error;
            made m = make_folders(walk, *pieces, pieces->size(), created, error);
            if (m != made::ready)
                log_line(log, "  [dossiers] " + shown_entry(entry) + " : " + error);
            else if (created)
                ++count;
        }
    }

    if (files.is_object()) {
        for (const auto& [path, value] : files.items()) {
            if (!may_go_on()) break;
            if (!value.is_string())
                throw std::runtime_error("réponse de get-challenges inattendue : le contenu de " + shown_entry(path) +
                                         " n'est pas un texte");
            auto pieces = pieces_of(path);
            if (!pieces) continue;
            fs::path target = root;
            for (const auto& p : *pieces) target /= common::u8path(p);
            bool created = false;
            std::string error;
            if (make_folders(walk, *pieces, pieces->size() - 1, created, error) != made::ready) {
                log_line(log, "  [dossiers] " + shown_entry(path) + " : " + error);
                continue;
            }
            // A link at the file's name is replaced by the server's file, never
            // read or written through.
            const std::string& text = value.get_ref<const std::string&>();
            auto kind = platform::kind_of(target);
            if (kind != platform::path_kind::link && same_text(target, kind, text, path, error)) continue;
            if (error.empty()) error = platform::write_whole_file(target, text);
            if (!error.empty()) log_line(log, "  [dossiers] " + shown_entry(path) + " : " + error);
        }
    }

    if (count > 0)
        log_line(log, "  [dossiers] " + std::to_string(count) + " dossier(s) de travail créé(s) dans " +
                          common::path_text(root) + ".");
    return count;
}

}  // namespace tavelin::workfolders
