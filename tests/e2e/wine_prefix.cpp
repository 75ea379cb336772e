#include "wine_prefix.h"

#include <gtest/gtest.h>

#include <build_settings.h>

#include "common/base64.h"
#include "config/config.h"
#include "platform/digest.h"
#include "platform/http.h"
#include "test_support.h"
#include "zip_writer.h"

namespace tavelin::e2e {

namespace {

// A prefix made once per run, copied for each scenario: the system folder's
// files are linked (nothing writes them; a replaced tool is a new file), the
// rest is copied.
class prefix_template {
public:
    static const fs::path& get(std::string& problem) {
        static prefix_template t;
        problem = t.problem_;
        return t.path_;
    }

private:
    prefix_template() : path_(root_.path() / "prefix") {
        run_result r = run_command({"wineboot", "--init"}, WINE_DROP, wine_env(path_), root_.path() / "boot");
        run_command({"wineserver", "-w"}, WINE_DROP, wine_env(path_), root_.path() / "boot");
        if (!fs::exists(path_ / "system.reg")) {
            problem_ = "préfixe Wine impossible à créer : " + r.err;
            return;
        }
        // Wine links the profile's folders to the host's home: a test must
        // never write there, so they become folders of the prefix.
        for (const auto& user : fs::directory_iterator(path_ / "drive_c" / "users"))
            for (const auto& e : fs::recursive_directory_iterator(user.path()))
                if (fs::is_symlink(e.symlink_status())) {
                    fs::remove(e.path());
                    fs::create_directories(e.path());
                }
        // Files, folders and addresses open with opener.exe (a recorder each
        // scenario puts in its system folder), never with the host's
        // browser or desktop.
        const std::string command = "\"C:\\windows\\system32\\opener.exe\" \"%1\"";
        for (const char* key : {"HKCR\\http\\shell\\open\\command", "HKCR\\https\\shell\\open\\command",
                                "HKCR\\txtfile\\shell\\open\\command", "HKCR\\htmlfile\\shell\\open\\command",
                                "HKCR\\Folder\\shell\\open\\command", "HKCR\\Directory\\shell\\open\\command"})
            run_command({"wine", "reg", "add", key, "/ve", "/d", command, "/f"}, WINE_DROP, wine_env(path_),
                        root_.path() / "boot");
        // A page opens in the browser, as on Windows: here, the recorder.
        for (const auto& [extension, type] : {std::pair{"HKCR\\.log", "txtfile"}, std::pair{"HKCR\\.html", "htmlfile"}})
            run_command({"wine", "reg", "add", extension, "/ve", "/d", type, "/f"}, WINE_DROP, wine_env(path_),
                        root_.path() / "boot");
        run_command({"wineserver", "-w"}, WINE_DROP, wine_env(path_), root_.path() / "boot");
    }
    ~prefix_template() { run_command({"wineserver", "-k"}, WINE_DROP, wine_env(path_), root_.path() / "boot"); }

    testing_support::temp_dir root_;
    fs::path path_;
    std::string problem_;
};

}  // namespace

const fs::path& template_prefix(std::string& problem) { return prefix_template::get(problem); }

void copy_prefix(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        const fs::path target = to / e.path().filename();
        if (e.path().filename() == "drive_c") {
            copy_prefix(e.path(), target);
        } else if (e.path().filename() == "windows" && from.filename() == "drive_c") {
            fs::create_directories(target);
            for (const auto& w : fs::directory_iterator(e.path())) {
                const bool big = w.path().filename() == "system32" || w.path().filename() == "syswow64";
                fs::copy(w.path(), target / w.path().filename(),
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                             (big ? fs::copy_options::create_hard_links : fs::copy_options::none));
            }
        } else {
            fs::copy(e.path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
    }
}


std::string newer_program(const std::string& program, const std::string& from, const std::string& to) {
    std::string out = program;
    std::size_t found = 0;
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()), ++found)
        out.replace(at, from.size(), to);
    return found ? out : std::string();
}

json publish_release(const std::string& next, std::string& problem) {
    const std::string current = config::APP_VERSION;
    const std::string program =
        next.size() == current.size()
            ? newer_program(testing_support::read_text(windows_bin() / "Tavelin.exe"), current, next)
            : std::string();
    if (program.empty()) {
        problem = "version " + current + " introuvable dans Tavelin.exe (ou longueur différente de " + next + ")";
        return json::object();
    }
    const std::string package = testing_support::make_zip(
        {{.name = "TavelinSetup.exe", .data = program}, {.name = "assets/logo.png", .data = "png 2"}});
    platform::digest sha(platform::digest_kind::sha256);
    sha.update(package.data(), package.size());
    auto stored = platform::http_post(backend::base_url() + "/_admin/package?name=TavelinSetup-" + next + ".zip",
                                      {{"apikey", ::tavelin::build::supabase_key}}, package, {30, 120});
    if (stored.status != 200) {
        problem = "paquet refusé : " + stored.body;
        return json::object();
    }
    json manifest = {{"version", next},
                     {"auto", true},
                     {"download", backend::base_url() + "/updates/TavelinSetup-" + next + ".zip"},
                     {"sha256", sha.hex()}};
    try {
        backend().post("/_admin/manifest", manifest);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    return manifest;
}

std::string signature_by(const std::string& key, const std::string& version, const std::string& sha256,
                         const fs::path& dir) {
    testing_support::write_text(dir / "signe.txt", "tavelin-update-v1\n" + version + "\n" + sha256);
    run_result r = run_command({"openssl", "dgst", "-sha256", "-sign",
                                common::path_text(source_dir() / "tests" / "fixtures" / "update" / (key + ".pem")), "-out",
                                common::path_text(dir / "signature.der"), common::path_text(dir / "signe.txt")},
                               {}, {}, dir / ("openssl-" + key));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return common::base64_encode(testing_support::read_text(dir / "signature.der"));
}

}  // namespace tavelin::e2e
