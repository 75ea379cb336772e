#include "common/convert.h"
#include "install/identity.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::env_override;
using testing_support::read_text;
using testing_support::temp_dir;
using testing_support::write_text;

// What an administrator may give as an address on the command line.
TEST(GivenAddress, LooksLikeOneOrIsRefused) {
    for (const char* yes : {"zoe@example.test", "a@b", "zoé.dupont+rapport@exemple.fr", "\"x\"@y"})
        EXPECT_TRUE(looks_like_email(yes)) << yes;
    for (const char* no : {"", "@", "zoe", "zoe@", "@example.test", "zoe@@example.test", "zoe@ex@ample.test",
                           "zoe @example.test", "zoe@example.test ", "zoe\t@example.test", "zoe@exa\nmple.test",
                           "zoe\xC2\xA0@example.test", "zoe@example\xE2\x80\xAFtest", "zoe\x7F@example.test",
                           "zoe@\xFF.test"})
        EXPECT_FALSE(looks_like_email(no)) << no;
}

TEST(DefaultName, IsTheUserNameTitleCased) {
    struct row {
        std::optional<std::string> username, user;
        const char* name;
    };
    const row rows[] = {
        {"jean.dupont", std::nullopt, "Jean Dupont"},
        {"marie_claire", std::nullopt, "Marie Claire"},
        {"JDUPONT", std::nullopt, "Jdupont"},
        {"jean-luc", std::nullopt, "Jean-Luc"},
        {" .élodie_o'neil. ", std::nullopt, "Élodie O'Neil"},
        {"", "paul.henri", "Paul Henri"},
        {std::nullopt, "anne", "Anne"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& r : rows) {
        env_override username("USERNAME", r.username);
        env_override user("USER", r.user);
        EXPECT_EQ(default_name(), r.name) << r.username.value_or("(none)") << " / " << r.user.value_or("(none)");
        EXPECT_EQ(proposed_name(std::nullopt, r.username, r.user), r.name);
        EXPECT_EQ(proposed_name(" \t ", r.username, r.user), r.name) << "a blank display name";
    }
}

// A display name given by Windows is proposed as it stands, trimmed only.
TEST(DefaultName, PrefersTheAccountsDisplayName) {
    EXPECT_EQ(proposed_name("  DUPONT Jean (Ventes) ", "jean.dupont", "x"), "DUPONT Jean (Ventes)");
    EXPECT_EQ(proposed_name("marie.o'neil", std::nullopt, std::nullopt), "marie.o'neil");
}

// The identity editing mode in a throw-away profile, with the form and the
// box replaced by what the test chose and what it records.
class EditIdentity : public ::testing::Test {
protected:
    temp_dir dir;
    env_override local{"LOCALAPPDATA", common::path_text(dir.path())};
    env_override username{"USERNAME", "jean.dupont"};
    std::filesystem::path file = config::install_dir() / "config.json";
    std::vector<std::pair<std::string, std::string>> asked, boxes;

    int run(std::optional<config::identity> answer) {
        return edit_identity_mode(
            [&](const std::string& name, const std::string& email) {
                asked.emplace_back(name, email);
                return answer;
            },
            [&](std::string_view text, std::string_view title) { boxes.emplace_back(text, title); });
    }
};

TEST_F(EditIdentity, AFormClosedWithoutTheButtonChangesNothing) {
    const std::string before = "{\"collaborator\": \"Léa Martin\", \"collaborator_email\": \"lea@example.com\"}";
    write_text(file, before);
    EXPECT_EQ(run(std::nullopt), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Léa Martin", "lea@example.com"}));
    EXPECT_EQ(read_text(file), before);
    EXPECT_TRUE(boxes.empty());

    // Without an identity yet, the form proposes the account's name and no address.
    std::filesystem::remove(file);
    EXPECT_EQ(run(std::nullopt), 0);
    EXPECT_EQ(asked.at(1), (std::pair<std::string, std::string>{"Jean Dupont", ""}));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Each field left empty keeps its current value; the file is the four-line
// form with the accents as they are.
TEST_F(EditIdentity, EmptyFieldsKeepTheCurrentIdentity) {
    struct row {
        std::string before_name, before_email, form_name, form_email, name, email;
    };
    const row rows[] = {
        {"Léa Martin", "lea@example.com", "", "", "Léa Martin", "lea@example.com"},
        {"Léa Martin", "lea@example.com", "Éloïse Noël", "", "Éloïse Noël", "lea@example.com"},
        {"Léa Martin", "", "", "eloise@example.com", "Léa Martin", "eloise@example.com"},
        {"", "", "", "", "Jean Dupont", ""},
    };
    for (const auto& r : rows) {
        boxes.clear();
        write_text(file, "{\"collaborator\": \"" + r.before_name + "\", \"collaborator_email\": \"" +
                             r.before_email + "\"}");
        EXPECT_EQ(run(config::identity{r.form_name, r.form_email}), 0);
        EXPECT_EQ(read_text(file), "{\r\n  \"collaborator\": \"" + r.name + "\",\r\n  \"collaborator_email\": \"" +
                                       r.email + "\"\r\n}");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].second, "Tavelin");
        EXPECT_EQ(boxes[0].first, identity_updated_text(r.name, r.email));
    }
}

TEST_F(EditIdentity, TheBoxShowsTheAddressOnlyWhenThereIsOne) {
    EXPECT_EQ(identity_updated_text("Léa Martin", "lea@example.com"),
              "Vos informations ont été mises à jour :\n\nLéa Martin\nlea@example.com\n\nElles seront utilisées dès le "
              "prochain rapport.");
    EXPECT_EQ(identity_updated_text("Léa Martin", ""),
              "Vos informations ont été mises à jour :\n\nLéa Martin\n\nElles seront utilisées dès le prochain "
              "rapport.");
}

// A file that cannot be written: the box follows all the same.
TEST_F(EditIdentity, AnUnwritableFileStillShowsTheBox) {
    std::filesystem::create_directories(file);  // a folder where the file goes
    EXPECT_EQ(run(config::identity{"Léa", ""}), 0);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, identity_updated_text("Léa", ""));
}

// The form refuses what is not a name or an address, says why, and shows
// again with what was typed; an empty field is left to its caller.
TEST(AskIdentity, TheFormIsAskedAgainUntilItsTextsAreFit) {
    std::vector<config::identity> typed = {
        {"Zoé\u202eDupont", "zoe@example.test"},
        {std::string(101, 'x'), ""},
        {"Zoé Dupont", "zoe\u2029@example.test"},
        {"Zoé Dupont", ""},
    };
    std::vector<std::pair<std::string, std::string>> shown;  // what each form was pre-filled with
    std::vector<std::string> warnings;
    std::size_t next = 0;
    auto form = [&](const std::string& n, const std::string& e) -> std::optional<config::identity> {
        shown.emplace_back(n, e);
        return typed.at(next++);
    };
    auto warn = [&](std::string_view text) {
        warnings.emplace_back(text);
        return true;
    };
    auto got = ask_until_fit(form, warn, "Zoé", "");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->collaborator, "Zoé Dupont");
    EXPECT_EQ(got->collaborator_email, "");
    const std::string again = ".\n\nCorrigez-le, puis validez à nouveau.";
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Le nom contient un caractère invisible ou de contrôle (U+202E)" + again,
                            "Le nom dépasse 100 caractères (101)" + again,
                            "L'adresse contient un caractère invisible ou de contrôle (U+2029)" + again,
                        }));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"Zoé", ""}));
    EXPECT_EQ(shown[1].first, "Zoé\u202eDupont");

    // Closed, or no box to say why: nothing.
    next = 0;
    EXPECT_FALSE(ask_until_fit(form, [](std::string_view) { return false; }, "", ""));
    EXPECT_FALSE(ask_until_fit([](const std::string&, const std::string&) { return std::optional<config::identity>(); },
                               warn, "", ""));
}

// Where no window can be shown (the development build), the form gives no value.
TEST(AskIdentity, GivesNothingWithoutAWindowSystem) {
#ifdef _WIN32
    GTEST_SKIP() << "the form is a real window here: the end-to-end scenarios drive it";
#else
    EXPECT_FALSE(ask_identity("Jean Dupont", "").has_value());
#endif
}

}  // namespace
}  // namespace tavelin::install
