#include "platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "backend_support.h"
#include "platform/http_exchange.h"
#include "test_support.h"

namespace tavelin::platform {
namespace {

using testing_support::BackendTest;

const auto* const trusted_authority = ::testing::AddGlobalTestEnvironment(new testing_support::trusted_test_authority);

// The headers a client may add on its own; everything else must be the caller's.
const std::set<std::string> PROTOCOL_HEADERS = {"host", "content-length", "connection", "accept"};

std::set<std::string> own_headers(const json& headers) {
    std::set<std::string> names;
    for (const auto& [name, value] : headers.items())
        if (!PROTOCOL_HEADERS.count(name)) names.insert(name);
    return names;
}

class HttpTest : public BackendTest {
protected:
    std::string function(const std::string& base, const char* name) const { return base + "/functions/v1/" + name; }
    http_headers auth() const { return {{"apikey", backend.key}, {"Authorization", "Bearer " + backend.key}}; }
};

TEST_F(HttpTest, PostCarriesTheBodyAndOnlyTheCallersHeaders) {
    http_headers headers = auth();
    headers.emplace_back("Content-Type", "application/json");
    http_response r = http_post(function(backend.http, "register-install"), headers, "{\"collaborator\": \"L\\u00e9a\"}", {10, 30});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.reason, "OK");
    EXPECT_EQ(common::parse_json(r.body, false), json({{"ok", true}}));

    json got = received("register-install").at(0);
    EXPECT_EQ(got["method"], "POST");
    EXPECT_EQ(got["body"], "{\"collaborator\": \"L\\u00e9a\"}");
    EXPECT_EQ(own_headers(got["headers"]), (std::set<std::string>{"apikey", "authorization", "content-type"}));
    EXPECT_EQ(got["headers"]["content-type"], "application/json");
}

TEST_F(HttpTest, AnErrorStatusIsAnAnswer) {
    script({{"function", "get-settings"}, {"status", 503}, {"raw", "indisponible"}});
    http_response r = http_post(function(backend.http, "get-settings"), auth(), "{}", {10, 30});
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.reason, "Service Unavailable");
    EXPECT_EQ(r.body, "indisponible");
    EXPECT_FALSE(is_success(r.status));
}

TEST_F(HttpTest, GetFollowsRedirectionsAndDownloadsToAFile) {
    std::string package(300 * 1024, '\0');
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 % 251);
    auto stored = http_post(backend.http + "/_admin/package?name=TavelinSetup-9.zip", {{"apikey", backend.key}},
                            package, {10, 30});
    ASSERT_EQ(stored.status, 200) << stored.body;
    script({{"function", "version.json"}, {"status", 302}, {"headers", {{"Location", "/updates/TavelinSetup-9.zip"}}}});

    testing_support::temp_dir dir;
    auto file = dir / "update.zip";
    testing_support::write_text(file, "old content, longer than nothing");
    http_headers headers = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin"},
                            {"Cache-Control", "no-cache, no-store"}};
    http_response r = http_download(backend.http + "/version.json?t=12", headers, file, {10, 30});
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(testing_support::read_text(file), package);

    json first = received("version.json").at(0);
    EXPECT_EQ(first["target"], "/version.json?t=12");
    EXPECT_EQ(first["headers"]["user-agent"], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavelin");
    EXPECT_EQ(own_headers(first["headers"]), (std::set<std::string>{"cache-control", "user-agent"}));
    EXPECT_EQ(received("updates").size(), 1u);

    // A failed download leaves an empty file, never an error page.
    r = http_download(backend.http + "/updates/absent.zip", headers, file, {10, 30});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(testing_support::read_text(file), "");

    r = http_get(backend.http + "/version.json", {}, {10, 30});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(common::parse_json(r.body, false).value_or(json())["version"], config::APP_VERSION);
}

TEST_F(HttpTest, PlainHttpElsewhereIsRefusedBeforeSending) {
    for (const char* url : {"http://backend.example.com/functions/v1/send-report", "http://10.1.2.3:8787/x"}) {
        try {
            http_post(url, auth(), "{}", {5, 15});
            ADD_FAILURE() << url;
        } catch (const http_error& e) {
            EXPECT_NE(std::string(e.what()).find("non chiffrée"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(http_get("https://user:secret@localhost/", {}, {5, 15}), http_error);
    EXPECT_THROW(http_post(backend.http, {{"apikey", "a\r\nX-Injected: 1"}}, "{}", {5, 15}), http_error);
}

TEST_F(HttpTest, NetworkFailuresAreDescribed) {
    try {
        http_post("http://127.0.0.1:1/functions/v1/get-settings", auth(), "{}", {5, 15});
        ADD_FAILURE();
    } catch (const http_error& e) {
        EXPECT_NE(std::string(e.what()).find("connexion impossible à 127.0.0.1:1"), std::string::npos) << e.what();
    }
}

TEST_F(HttpTest, TimeOutBoundsTheWaitForAnAnswer) {
    script({{"function", "get-settings"}, {"delay_ms", 3000}});
    auto start = std::chrono::steady_clock::now();
    try {
        http_post(function(backend.http, "get-settings"), auth(), "{}", {1, 10});
        ADD_FAILURE() << "no time-out";
    } catch (const http_error& e) {
        EXPECT_NE(std::string(e.what()).find("délai dépassé"), std::string::npos) << e.what();
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    EXPECT_GE(waited, std::chrono::milliseconds(900));
}

TEST_F(HttpTest, HttpsVerifiesTheCertificate) {
    http_response r = http_post(function(backend.https, "get-settings"), auth(), "{}", {10, 30});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(received("get-settings").size(), 1u);

    // The same backend program with a certificate of an unknown authority.
    try {
        http_post(function(backend.untrusted, "get-settings"), auth(), "{}", {10, 30});
        ADD_FAILURE() << "an unknown authority was trusted";
    } catch (const http_error& e) {
        EXPECT_NE(std::string(e.what()).find("certificat"), std::string::npos) << e.what();
    }
}

// An answer kept in memory stops at its cap, whether it announces its length
// or streams for ever; a download is not capped.
TEST_F(HttpTest, AnswersInMemoryAreCapped) {
    const http_bounds bounds = {5, 30, 256 * 1024};
    auto expect_too_large = [&](const json& answer, bool post) {
        json s = answer;
        s["function"] = post ? "get-settings" : "version.json";
        script(s);
        try {
            if (post)
                http_post(function(backend.http, "get-settings"), auth(), "{}", bounds);
            else
                http_get(backend.http + "/version.json", {}, bounds);
            ADD_FAILURE() << answer;
        } catch (const http_error& e) {
            EXPECT_NE(std::string(e.what()).find("trop volumineuse (plus de 256 Kio)"), std::string::npos) << e.what();
        }
    };
    const std::string chunk(64 * 1024, ' ');
    expect_too_large({{"stream", {{"chunk", chunk}}}}, false);  // endless, no length
    expect_too_large({{"stream", {{"chunk", chunk}, {"length", 1u << 30}}}}, true);
    expect_too_large({{"raw", std::string(256 * 1024 + 1, ' ')}}, true);

    script({{"function", "get-settings"}, {"raw", std::string(256 * 1024, ' ')}});
    EXPECT_EQ(http_post(function(backend.http, "get-settings"), auth(), "{}", bounds).body.size(), 256u * 1024);

    script({{"function", "updates"}, {"raw", std::string(300 * 1024, 'z')}});
    testing_support::temp_dir dir;
    EXPECT_EQ(http_download(backend.http + "/updates/p.zip", {}, dir / "p.zip", bounds).status, 200);
    EXPECT_EQ(testing_support::read_text(dir / "p.zip").size(), 300u * 1024);
}

// Both bodies of an exchange, in memory and in a file, fail when the
// connection ends before the announced length.
TEST_F(HttpTest, ABodyShorterThanItsLengthFails) {
    auto expect_short = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "a short body was accepted";
        } catch (const http_error& e) {
            EXPECT_NE(std::string(e.what()).find("réponse tronquée"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("sur 1000 annoncé(s)"), std::string::npos) << e.what();
        }
    };
    const json truncated = {{"chunk", "{\"version\": \"9.9.9\", \"sha256\": \"ab"}, {"count", 1}, {"length", 1000}};
    script({{"function", "version.json"}, {"stream", truncated}});
    expect_short([&] { http_get(backend.http + "/version.json", {}, {5, 15}); });
    script({{"function", "get-settings"}, {"stream", truncated}});
    expect_short([&] { http_post(function(backend.http, "get-settings"), auth(), "{}", {5, 15}); });
    script({{"function", "updates"}, {"stream", truncated}});
    testing_support::temp_dir dir;
    expect_short([&] { http_download(backend.http + "/updates/p.zip", {}, dir / "p.zip", {5, 15}); });
}

// What both systems' exchanges take from the body sink: the cap of a body in
// memory, the drop of an unsuccessful answer's body in a download, a file that
// refuses its bytes, and a count that every answer restarts.
TEST(HttpBodySink, KeepsCountsAndSaysWhatFailed) {
    const common::url_parts u = *common::parse_url("http://127.0.0.1:8080/x");
    std::string body;
    http_exchange::body_sink memory(u, &body, nullptr, 4);
    EXPECT_EQ(memory.cap(), 4u);
    EXPECT_TRUE(memory.take(404, "abc"));
    EXPECT_EQ(memory.shortfall(7), "réponse tronquée par 127.0.0.1:8080 : 3 octet(s) reçu(s) sur 7 annoncé(s)");
    EXPECT_FALSE(memory.take(200, "de"));
    EXPECT_EQ(memory.failure(), "réponse de 127.0.0.1:8080 trop volumineuse (plus de 4 octets)");
    EXPECT_EQ(body, "abc");

    testing_support::temp_dir dir;
    std::ofstream refused(dir / "absent" / "p.zip", std::ios::binary);  // its folder does not exist
    http_exchange::body_sink download(u, nullptr, &refused, 4);
    EXPECT_EQ(download.cap(), 0u);
    EXPECT_TRUE(download.take(404, "an error page, longer than the cap"));
    EXPECT_EQ(download.shortfall(std::nullopt), "");
    download.begin();
    EXPECT_EQ(download.shortfall(0), "");
    EXPECT_FALSE(download.take(200, "PK"));
    EXPECT_EQ(download.failure(), "écriture du fichier téléchargé impossible");
}

// A server that keeps sending a byte now and then never waits out the
// time-out, but the exchange still ends at its deadline.
TEST_F(HttpTest, TheDeadlineBoundsTheWholeExchange) {
    script({{"function", "version.json"}, {"stream", {{"chunk", " "}, {"every_ms", 400}, {"count", 100}}}});
    auto start = std::chrono::steady_clock::now();
    try {
        http_get(backend.http + "/version.json", {}, {2, 3});
        ADD_FAILURE() << "no deadline";
    } catch (const http_error& e) {
        EXPECT_NE(std::string(e.what()).find("non terminé en 3 s"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A relative Location is resolved by the portable part with its dot segments
// removed, whichever system's body made the request.
TEST_F(HttpTest, RelativeRedirectionsLoseTheirDotSegments) {
    script({{"function", "version.json"}, {"status", 302}, {"headers", {{"Location", "a/b/../../../updates/p.zip"}}}});
    script({{"function", "updates"}, {"raw", "paquet"}});
    testing_support::temp_dir dir;
    EXPECT_EQ(http_download(backend.http + "/version.json?t=1", {}, dir / "p.zip", {5, 15}).status, 200);
    EXPECT_EQ(testing_support::read_text(dir / "p.zip"), "paquet");
    EXPECT_EQ(received("updates").at(0)["target"], "/updates/p.zip");
}

}  // namespace
}  // namespace tavelin::platform
