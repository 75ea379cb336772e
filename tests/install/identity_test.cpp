#include "install/identity.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavelin::install {
namespace {

using testing_support::env_override;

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
    }
}

}  // namespace
}  // namespace tavelin::install
