/*
 * Checks how addresses are split, which ones may be contacted, and how a redirection's Location is
 * resolved against the address that sent it. parse_url gives the pieces or no value, url_refusal
 * gives a reason or no value, and resolve_location gives a complete address or no value. The tests
 * are tables of literals and share no state.
 */
#include "common/url.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

TEST(Url, PiecesOfAbsoluteUrls) {
    // Scheme and host are lowered but the target keeps its text. The missing port becomes 443, and
    // the fragment is left out of the target while the query stays.
    auto u = parse_url("HTTPS://Backend.Example.com/functions/v1/send-report?x=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "backend.example.com");
    EXPECT_EQ(u->port, 443);
    EXPECT_EQ(u->target, "/functions/v1/send-report?x=1");

    // The brackets are not part of the host, and an empty path becomes / so that the target starts
    // with a slash even before a query.
    u = parse_url("http://[::1]:8787?t=5");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "::1");
    EXPECT_EQ(u->port, 8787);
    EXPECT_EQ(u->target, "/?t=5");

    // Ports must lie between 1 and 65535, and an empty one after the colon is an error, not the
    // default.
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
        // An empty optional means allowed; text that isn't an address gets a refusal too.
        auto refusal = url_refusal(r.url);
        EXPECT_EQ(!refusal, r.allowed) << r.url << " : " << refusal.value_or("");
    }
    EXPECT_NE(url_refusal("http://example.com/x")->find("https://"), std::string::npos);
}

// A relative name replaces the last segment and the query of the base, so p.zip takes the place of
// version.json?t=1. A lone ?t=2 keeps the path and replaces just the query.
TEST(Url, RedirectLocations) {
    const char* base = "https://dash.example.com/app/version.json?t=1";
    EXPECT_EQ(resolve_location(base, "https://cdn.example.com/p.zip"), "https://cdn.example.com/p.zip");
    EXPECT_EQ(resolve_location(base, "//cdn.example.com/p.zip"), "https://cdn.example.com/p.zip");
    EXPECT_EQ(resolve_location(base, "/updates/p.zip"), "https://dash.example.com/updates/p.zip");
    EXPECT_EQ(resolve_location(base, "p.zip"), "https://dash.example.com/app/p.zip");
    EXPECT_EQ(resolve_location(base, "?t=2"), "https://dash.example.com/app/version.json?t=2");
    // The brackets and the port 8 have to be put back when the address is rebuilt.
    EXPECT_EQ(resolve_location("http://[::1]:8/a", "/b"), "http://[::1]:8/b");
    // A blank Location gives no value instead of the base address.
    EXPECT_FALSE(resolve_location(base, "  "));
}

// A relative Location is resolved once, for both systems, with its dot
// segments removed: the examples of RFC 3986 (section 5.4), and the form a
// server sent ("../../pkg/p.zip" was requested as "/a/b/../../pkg/p.zip").
TEST(Url, RedirectionsResolveAsTheStandardSays) {
    // Merging drops d;p and leaves /b/c/ as the folder. For ../../../g the first two climbs reach
    // the root and the third is discarded, giving /g. Dots after ? or # are plain text and stay.
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> rows[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [location, expected] : rows) EXPECT_EQ(resolve_location(base, location), expected) << location;
    EXPECT_EQ(resolve_location("https://h/a/b/version.json?t=1", "../../pkg/p.zip"), "https://h/pkg/p.zip");
    // An absolute Location has its dot segments removed as well.
    EXPECT_EQ(resolve_location("https://h/a/b/c", "https://cdn/x/./y/../p.zip"), "https://cdn/x/p.zip");
    // A base without a path counts as the root folder, so a slash is inserted.
    EXPECT_EQ(resolve_location("https://h", "p.zip"), "https://h/p.zip");
}

}  // namespace
}  // namespace tavelin::common
