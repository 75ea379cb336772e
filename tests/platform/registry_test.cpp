#include "platform/registry.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavelin::platform {
namespace {

#ifdef _WIN32

// A key of its own under HKEY_CURRENT_USER, removed afterwards.
class RegistryTest : public ::testing::Test {
protected:
    const std::string key = "Software\\TavelinTests\\registry-" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    ~RegistryTest() override { registry_delete_key(key); }
};

TEST_F(RegistryTest, TextAndNumbersReadBackWithTheirTypes) {
    ASSERT_TRUE(registry_write(key, {{"Nom", std::string("Léa — 😀")},
                                     {"Vide", std::string()},
                                     {"Nombre", std::uint32_t{20000}},
                                     {"Grand", std::uint32_t{0xFFFFFFFF}}}));
    using value = std::variant<std::string, std::uint32_t>;
    EXPECT_EQ(registry_read(key, "Nom"), value(std::string("Léa — 😀")));
    EXPECT_EQ(registry_read(key, "Vide"), value(std::string()));
    EXPECT_EQ(registry_read(key, "Nombre"), value(std::uint32_t{20000}));
    EXPECT_EQ(registry_read(key, "Grand"), value(std::uint32_t{0xFFFFFFFF}));
    EXPECT_EQ(registry_read(key, "Absent"), std::nullopt);
    EXPECT_EQ(registry_read(key + "\\Absente", "Nom"), std::nullopt);

    // A second write keeps the values it does not name.
    ASSERT_TRUE(registry_write(key, {{"Nom", std::string("Autre")}}));
    EXPECT_EQ(registry_read(key, "Nom"), value(std::string("Autre")));
    EXPECT_EQ(registry_read(key, "Nombre"), value(std::uint32_t{20000}));
}

TEST_F(RegistryTest, ValuesAndKeysAreDeleted) {
    ASSERT_TRUE(registry_write(key, {{"A", std::string("a")}, {"B", std::string("b")}}));
    ASSERT_TRUE(registry_write(key + "\\Sous-clé", {{"C", std::uint32_t{1}}}));
    EXPECT_TRUE(registry_delete_value(key, "A"));
    EXPECT_FALSE(registry_delete_value(key, "A"));
    EXPECT_EQ(registry_read(key, "A"), std::nullopt);
    EXPECT_TRUE(registry_read(key, "B").has_value());

    // The key goes with the keys below it.
    EXPECT_TRUE(registry_delete_key(key));
    EXPECT_EQ(registry_read(key, "B"), std::nullopt);
    EXPECT_EQ(registry_read(key + "\\Sous-clé", "C"), std::nullopt);
    EXPECT_FALSE(registry_delete_key(key));
    EXPECT_FALSE(registry_delete_value(key, "B"));
}

#else

TEST(Registry, IsUnavailableHere) {
    EXPECT_FALSE(registry_write("Software\\TavelinTests", {{"A", std::string("a")}}));
    EXPECT_EQ(registry_read("Software\\TavelinTests", "A"), std::nullopt);
    EXPECT_FALSE(registry_delete_key("Software\\TavelinTests"));
}

#endif

}  // namespace
}  // namespace tavelin::platform
