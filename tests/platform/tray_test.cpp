#include "platform/tray.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tavelin::platform {
namespace {

// The event loop's side of the menu: a command that throws, one that runs
// while another does, and a menu rebuilt under a running command.
TEST(MenuCommands, TheMenuOpensAgainHoweverACommandEnds) {
    menu_commands commands;
    std::vector<std::string> ran;
    const std::size_t fails = commands.add([&] {
        ran.push_back("échoue");
        EXPECT_FALSE(commands.idle());
        throw std::runtime_error("raccourci impossible");
    });
    const std::size_t odd = commands.add([&] {
        ran.push_back("bizarre");
        throw 42;
    });
    const std::size_t works = commands.add([&] { ran.push_back("marche"); });

    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(commands.run(fails));
        EXPECT_TRUE(commands.idle());
        EXPECT_TRUE(commands.run(odd));
        EXPECT_TRUE(commands.idle());
        EXPECT_TRUE(commands.run(works));
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"échoue", "bizarre", "marche", "échoue", "bizarre", "marche"}));
    EXPECT_FALSE(commands.run(commands.size()));

    // While a command runs (its box open), no other one starts; the menu is
    // rebuilt under it (a refresh), and it still ends as it began.
    ran.clear();
    std::size_t nested = 0;
    nested = commands.add([&] {
        ran.push_back("boîte ouverte");
        EXPECT_FALSE(commands.run(works));
        commands.clear();
        commands.add([&] { ran.push_back("nouvelle"); });
        ran.push_back("boîte fermée");
    });
    EXPECT_TRUE(commands.run(nested));
    EXPECT_TRUE(commands.idle());
    EXPECT_TRUE(commands.run(0));
    EXPECT_EQ(ran, (std::vector<std::string>{"boîte ouverte", "boîte fermée", "nouvelle"}));
}

}  // namespace
}  // namespace tavelin::platform
