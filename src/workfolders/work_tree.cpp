#include "workfolders/work_tree.h"

#include <array>
#include <stdexcept>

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

// The folder root/pieces[0..count), made level by level. A level that is a
// link is never gone through: the entry is refused. A folder that another
// process made meanwhile is no failure. `created` tells whether the last
// level had to be made.
made make_folders(const fs::path& root, const std::vector<std::string>& pieces, std::size_t count, bool& created,
                  std::string& error) {
    created = false;
    // The root and the folders above it are the user's: made when missing,
    // links followed.
    if (platform::kind_of(root) != platform::path_kind::folder) {
        std::vector<fs::path> missing;
        for (fs::path p = root; !p.empty() && platform::kind_of(p) == platform::path_kind::missing;
             p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            error = platform::create_folder(*it);
            if (!error.empty() && platform::kind_of(*it) != platform::path_kind::folder) return made::failed;
        }
    }
    fs::path at = root;
    for (std::size_t i = 0; i < count; ++i) {
        at /= common::u8path(pieces[i]);
        created = false;
        switch (platform::kind_of(at)) {
            case platform::path_kind::folder: continue;
            case platform::path_kind::link: return made::refused;
            default: break;
        }
        error = platform::create_folder(at);
        if (error.empty()) {
            created = true;
        } else if (platform::kind_of(at) != platform::path_kind::folder) {
            return made::failed;
        }
    }
    return made::ready;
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
bool same_text(const fs::path& file, const std::string& wanted, const std::string& shown, std::string& error) {
    auto kind = platform::kind_of(file);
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

fs::path work_root(const json& cfg) {
    std::string setting(common::trim(config::text_setting(cfg, "work_root")));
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

int ensure_work_folders(const json& cfg, const common::log_fn& log) {
    std::string name = config::text_setting(cfg, "collaborator");
    std::string email = config::text_setting(cfg, "collaborator_email");
    if (name.empty() && email.empty()) return 0;

    json answer;
    try {
        json request = json::object();
        request["collaborator"] = name;
        request["email"] = email;
        request["with_commits"] = false;
        request["with_work"] = true;
        answer = server::_post_json(cfg, "challenges_function_url", request, server::CHALLENGES_TIMEOUT_S);
    } catch (const std::exception& e) {
        log_line(log, std::string("  [dossiers] serveur injoignable (") + e.what() + ").");
        return 0;
    }

    if (!answer.is_object()) throw std::runtime_error("réponse de get-challenges inattendue : objet JSON attendu");
    const json& work = common::member(answer, "work");
    if (common::truthy(work) && !work.is_object())
        throw std::runtime_error("réponse de get-challenges inattendue : « work » n'est pas un objet");
    const json& folders = common::member(work, "folders");
    const json& files = common::member(work, "files");
    if (common::truthy(folders) && !folders.is_array())
        throw std::runtime_error("réponse de get-challenges inattendue : « folders » n'est pas une liste");
    if (common::truthy(files) && !files.is_object())
        throw std::runtime_error("réponse de get-challenges inattendue : « files » n'est pas un objet");
    const fs::path root = work_root(cfg);

    int count = 0;
    if (folders.is_array()) {
        for (const json& f : folders) {
            std::string entry = common::as_text(f);
            auto pieces = safe_pieces(entry);
            if (!pieces) continue;
            fs::path target = root;
            for (const auto& p : *pieces) target /= common::u8path(p);
            if (!inside(root, target)) continue;
            bool created = false;
            std::string error;
            made m = make_folders(root, *pieces, pieces->size(), created, error);
            if (m == made::failed)
                log_line(log, "  [dossiers] " + common::escape_controls(entry) + " : " + error);
            else if (m == made::ready && created)
                ++count;
        }
    }

    if (files.is_object()) {
        for (const auto& [path, value] : files.items()) {
            if (!value.is_string())
                throw std::runtime_error("réponse de get-challenges inattendue : le contenu de " +
                                         common::escape_controls(path) +
                                         " n'est pas un texte");
            auto pieces = safe_pieces(path);
            if (!pieces) continue;
            fs::path target = root;
            for (const auto& p : *pieces) target /= common::u8path(p);
            if (!inside(root, target)) continue;
            bool created = false;
            std::string error;
            made m = make_folders(root, *pieces, pieces->size() - 1, created, error);
            if (m == made::refused) continue;
            if (m == made::failed) {
                log_line(log, "  [dossiers] " + common::escape_controls(path) + " : " + error);
                continue;
            }
            if (platform::kind_of(target) == platform::path_kind::link) continue;
            const std::string& text = value.get_ref<const std::string&>();
            if (same_text(target, text, path, error)) continue;
            if (error.empty()) error = platform::write_whole_file(target, text);
            if (!error.empty()) log_line(log, "  [dossiers] " + common::escape_controls(path) + " : " + error);
        }
    }

    if (count > 0)
        log_line(log, "  [dossiers] " + std::to_string(count) + " dossier(s) de travail créé(s) dans " +
                          common::path_text(root) + ".");
    return count;
}

}  // namespace tavelin::workfolders
