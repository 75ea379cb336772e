#include "app/cli.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace tavelin::app {
namespace {

using outcome = parsed_command_line::outcome;

std::string modes(const std::vector<std::string>& args) {
    auto r = parse_command_line(args);
    if (r.kind == outcome::help) return "help";
    if (r.kind == outcome::error) return "error";
    const options& o = r.opts;
    std::string s;
    for (auto [set, name] : std::initializer_list<std::pair<bool, const char*>>{
             {o.run, "run"}, {o.run_now, "run-now"}, {o.uninstall, "uninstall"}, {o.edit_identity, "edit-identity"},
             {o.tray, "tray"}, {o.install_silent, "install-silent"}})
        if (set) {
            if (!s.empty()) s += "+";
            s += name;
        }
    return s.empty() ? "none" : s;
}

TEST(CommandLine, FlagsPrefixesAndErrors) {
    struct row { std::vector<std::string> args; const char* expected; };
    for (const auto& r : std::vector<row>{
             {{}, "none"},
             {{"--run"}, "run"},
             {{"--run-now"}, "run-now"},
             {{"--run-n"}, "run-now"},
             {{"--un"}, "uninstall"},
             {{"--tr", "--inst"}, "tray+install-silent"},
             {{"--run", "--run", "--run-now"}, "run+run-now"},
             {{"--ru"}, "error"},
             {{"--r"}, "error"},
             {{"--RUN"}, "error"},
             {{"--Run-now"}, "error"},
             {{"--bogus"}, "error"},
             {{"-x"}, "error"},
             {{"file.txt"}, "error"},
             {{"--run=yes"}, "error"},
             {{"--", "--run"}, "error"},
             {{"-h"}, "help"},
             {{"--help"}, "help"},
             {{"--he"}, "help"},
             {{"--bogus", "--help"}, "help"},
             {{"--ru", "--help"}, "error"},
         }) {
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        EXPECT_EQ(modes(r.args), r.expected) << joined;
    }
}

// An unattended installation's options: the identity only with the silent
// installation that runs, a value after the option or glued with "=", an
// address that looks like one, --quiet only where there are boxes.
TEST(CommandLine, OptionsOfAnUnattendedInstallation) {
    struct row {
        std::vector<std::string> args;
        std::string outcome;  // "ok NAME|EMAIL|quiet", or the error line
    };
    auto got = [](const std::vector<std::string>& args) {
        auto r = parse_command_line(args);
        if (r.kind != outcome::run_mode) return r.message;
        const options& o = r.opts;
        return "ok " + o.collaborator.value_or("-") + "|" + o.email.value_or("-") + "|" + (o.quiet ? "quiet" : "-");
    };
    const std::string only_silent = " ne va qu'avec --install-silent";
    for (const auto& r : std::vector<row>{
             {{"--install-silent", "--quiet", "--collaborator", "Zoé Dupont", "--email", "zoe@example.test"},
              "ok Zoé Dupont|zoe@example.test|quiet"},
             {{"--collaborator=  Zoé Dupont ", "--install-silent"}, "ok Zoé Dupont|-|-"},
             {{"--inst", "--em=zoe@example.test", "--col", "Zoé", "--q"}, "ok Zoé|zoe@example.test|quiet"},
             {{"--uninstall", "--quiet"}, "ok -|-|quiet"},
             {{"--install-silent", "--collaborator", "Zoé", "--collaborator", "Léa"}, "ok Léa|-|-"},
             {{"--collaborator", "Zoé"}, "l'option --collaborator" + only_silent},
             {{"--run", "--email", "zoe@example.test"}, "l'option --email" + only_silent},
             // --uninstall comes first: the identity would be given to nothing.
             {{"--uninstall", "--install-silent", "--collaborator", "Zoé"}, "l'option --collaborator" + only_silent},
             {{"--quiet"}, "l'option --quiet ne va qu'avec --install-silent ou --uninstall"},
             {{"--run-now", "--quiet"}, "l'option --quiet ne va qu'avec --install-silent ou --uninstall"},
             {{"--install-silent", "--collaborator"}, "l'option --collaborator attend une valeur (NOM)"},
             {{"--install-silent", "--email", "--quiet"}, "l'option --email attend une valeur (ADRESSE)"},
             {{"--install-silent", "--collaborator", "  "}, "--collaborator : le nom est vide"},
             {{"--install-silent", "--email", "zoe@@example.test"},
              "--email : adresse invalide : « zoe@@example.test » (attendu : un seul « @ » avec du texte de chaque "
              "côté, sans espace)"},
             // A name is a name, an address an address: nothing that hides,
             // reorders or breaks a line, and no more than fits a label.
             {{"--install-silent", "--email=zoe\nx@y"},
              "--email : l'adresse contient un caractère invisible ou de contrôle (U+000A)"},
             {{"--install-silent", "--email", "zoe\u200b@example.test"},
              "--email : l'adresse contient un caractère invisible ou de contrôle (U+200B)"},
             {{"--install-silent", "--email", std::string(243, 'z') + "@example.test"},
              "--email : l'adresse dépasse 254 caractères (255)"},
             {{"--install-silent", "--email", std::string(242, 'z') + "@example.test"},
              "ok -|" + std::string(242, 'z') + "@example.test|-"},
             {{"--install-silent", "--collaborator", "Zoé\u202eDupont"},
              "--collaborator : le nom contient un caractère invisible ou de contrôle (U+202E)"},
             {{"--install-silent", "--collaborator", "Zoé\nDupont"},
              "--collaborator : le nom contient un caractère invisible ou de contrôle (U+000A)"},
             {{"--install-silent", "--collaborator", "Zoé\u2028Dupont"},
              "--collaborator : le nom contient un caractère invisible ou de contrôle (U+2028)"},
             {{"--install-silent", "--collaborator", "\ufeffZoé"},
              "--collaborator : le nom contient un caractère invisible ou de contrôle (U+FEFF)"},
             {{"--install-silent", "--collaborator", std::string(10'000, 'x')},
              "--collaborator : le nom dépasse 100 caractères (10000)"},
             {{"--install-silent", "--collaborator", "É" + std::string(99, 'x')},
              "ok É" + std::string(99, 'x') + "|-|-"},
             {{"--install-silent", "--quiet=oui"}, "l'option --quiet ne prend pas de valeur : oui"},
             {{"--install-silent", "--e", "x@y"}, "option ambiguë : --e (--edit-identity, --email)"},
         }) {
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        EXPECT_EQ(got(r.args), r.outcome) << joined;
    }
}

TEST(CommandLine, HelpListsTheOptionsInOrder) {
    std::string help = help_text("Tavelin.exe");
    const char* expected[] = {"--run ", "Exécution planifiée.", "--run-now", "Exécuter tout de suite (test).",
                              "--uninstall", "Désinstaller : la tâche planifiée, l'entrée Windows, les raccourcis", "--edit-identity",
                              "Modifier l'identité (nom / email).", "--tray", "Icône résidente de la barre des tâches.",
                              "--install-silent", "Installer ou mettre à jour sans question",
                              "--collaborator NOM", "--email ADRESSE", "--quiet"};
    std::size_t pos = help.find("options :");
    ASSERT_NE(pos, std::string::npos);
    for (const char* part : expected) {
        std::size_t next = help.find(part, pos);
        ASSERT_NE(next, std::string::npos) << part;
        pos = next;
    }
    EXPECT_TRUE(common::starts_with(help, "usage : Tavelin.exe [-h] [--run] [--run-now]"));
}

TEST(CommandLine, ErrorsNameTheOption) {
    auto r = parse_command_line({"--ru"});
    EXPECT_NE(r.message.find("--run, --run-now"), std::string::npos);
    r = parse_command_line({"--bogus", "x"});
    EXPECT_NE(r.message.find("--bogus x"), std::string::npos);
}

}  // namespace
}  // namespace tavelin::app
