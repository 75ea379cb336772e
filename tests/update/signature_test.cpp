#include "update/signature.h"

#include <gtest/gtest.h>

#include <update_keys.h>

#include <string>

namespace tavelin::update {
namespace {

TEST(Signature, DerSignaturesAreReadStrictly) {
    auto der = [](std::initializer_list<int> bytes) {
        std::string out;
        for (int b : bytes) out.push_back(static_cast<char>(b));
        return out;
    };
    // r = 1, s = 0x80 (with its leading zero): each left-padded to 32 bytes.
    auto rs = _der_signature_rs(der({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x80}));
    ASSERT_TRUE(rs.has_value());
    std::string expected(64, '\0');
    expected[31] = '\x01';
    expected[63] = '\x80';
    EXPECT_EQ(*rs, expected);
    for (const std::string& bad : {
             der({}),
             der({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00}),  // a byte after the sequence
             der({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}),        // length beyond the end
             der({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}),        // not a sequence
             der({0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01}),        // negative r
             der({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01}),  // a needless leading zero
             der({0x30, 0x06, 0x02, 0x00, 0x02, 0x02, 0x01, 0x01}),        // an empty integer
         })
        EXPECT_FALSE(_der_signature_rs(bad).has_value()) << ::testing::PrintToString(bad);
}

// The text signed, as the release script writes it.
TEST(Signature, TheSignedTextIsTheVersionAndTheDigest) {
    EXPECT_EQ(_signed_text(" 9.1.0 ", "  AB12cd\t"), "tavelin-update-v1\n9.1.0\nab12cd");
    EXPECT_FALSE(_signed_by("tavelin-update-v1\n9.1.0\nab", "pas du base64 !", {std::string(64, 'x')}));
    EXPECT_FALSE(_signed_by("tavelin-update-v1\n9.1.0\nab", "", {}));
}

// Without keys built in (a development build), there are none to check with.
TEST(Signature, TheBuiltInKeysAreTheBuildsOwn) {
    EXPECT_EQ(team_keys().size(), build::update_public_keys.size());
    for (const auto& k : team_keys()) EXPECT_EQ(k.size(), 64u);
}

}  // namespace
}  // namespace tavelin::update
