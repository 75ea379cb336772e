#include "common/url.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(Url, PiecesOfAbsoluteUrls) {
    auto u = parse_url("HTTPS://Backend.Example.com/functions/v1/send-report?x=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "backend.example.com");
    EXPECT_EQ(u->port, 443);
    EXPECT_EQ(u->target, "/functions/v1/send-report?x=1");

    u = parse_url("http://[::1]:8787?t=5");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "::1");
    EXPECT_EQ(u->port, 8787);
    EXPECT_EQ(u->target, "/?t=5");

    for (const char* bad : {"", "ftp://host/x", "https://", "https://user:pw@host/", "https://host:0/",
                            "https://host:65536/", "https://host:/", "https://ho st/", "https://host/a b",
                            "https://hôte/", "https://host\\x/", "//host/x", "https://[::1/"})
        EXPECT_FALSE(parse_url(bad)) << bad;
}

TEST(Url, PlainHttpOnlyTowardsThisMachine) {
    struct row {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://backend.example.com/f", true},     {"https://10.0.0.1/f", true},
        {"http://127.0.0.1:8787/f", true},           {"http://127.45.0.9/f", true},
        {"http://localhost/f", true},                {"http://LOCALHOST:1/f", true},
        {"http://[::1]:9/f", true},                  {"http://[0:0:0:0:0:0:0:1]/f", true},
        {"http://backend.example.com/f", false},     {"http://10.0.0.1/f", false},
        {"http://128.0.0.1/f", false},               {"http://127.0.0.1.example.com/f", false},
        {"http://localhost.example.com/f", false},   {"http://127.0.0/f", false},
        {"http://127.0.0.256/f", false},             {"http://[::2]/f", false},
        {"http://127.0.0.1@example.com/f", false},   {"not a url", false},
    };
    for (const auto& r : rows) {
        auto refusal = url_refusal(r.url);
        EXPECT_EQ(!refusal, r.allowed) << r.url << " : " << refusal.value_or("");
    }
    EXPECT_NE(url_refusal("http://example.com/x")->find("https://"), std::string::npos);
}

TEST(Url, RedirectLocations) {
    const char* base = "https://dash.example.com/app/version.json?t=1";
    EXPECT_EQ(resolve_location(base, "https://cdn.example.com/p.zip"), "https://cdn.example.com/p.zip");
    EXPECT_EQ(resolve_location(base, "//cdn.example.com/p.zip"), "https://cdn.example.com/p.zip");
    EXPECT_EQ(resolve_location(base, "/updates/p.zip"), "https://dash.example.com:443/updates/p.zip");
    EXPECT_EQ(resolve_location(base, "p.zip"), "https://dash.example.com:443/app/p.zip");
    EXPECT_EQ(resolve_location(base, "?t=2"), "https://dash.example.com:443/app/version.json?t=2");
    EXPECT_EQ(resolve_location("http://[::1]:8/a", "/b"), "http://[::1]:8/b");
    EXPECT_FALSE(resolve_location(base, "  "));
}

}  // namespace
}  // namespace tavelin::common
