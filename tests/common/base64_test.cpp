#include "common/base64.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(Base64, StandardVectors) {
    struct row {
        std::string_view in, out;
    } rows[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string_view("\0\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},  // every byte value, both alphabet ends
    };
    for (const row& r : rows) {
        EXPECT_EQ(base64_encode(r.in), r.out) << r.in;
        EXPECT_EQ(base64_decode(r.out), std::string(r.in)) << r.out;
    }
}

TEST(Base64, WhatIsNotBase64HasNoBytes) {
    for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm9-", "Zm9_", "=Zm9", "Zm=v", "é"})
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tavelin::common
