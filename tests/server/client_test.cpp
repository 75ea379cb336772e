#include "server/client.h"

#include <gtest/gtest.h>

#include "backend_support.h"
#include "platform/http.h"

namespace tavelin::server {
namespace {

using testing_support::BackendTest;

class ClientTest : public BackendTest {
protected:
    // The failure's text, or "" when the call succeeded.
    std::string failure(const config::function_url& function, const std::string& key) {
        try {
            _post_json(function, key, json::object(), 10);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

TEST_F(ClientTest, MissingSettingsSendNothing) {
    // A blank address or a blank key: the message names the function's setting.
    const config::settings c = cfg();
    for (const char* blank : {"", " \t ", "\r\n"}) {
        config::function_url report = c.report_function_url;
        report.url = blank;
        EXPECT_EQ(failure(report, c.supabase_key), "config manquante : report_function_url") << blank;
        EXPECT_EQ(failure(c.report_function_url, blank), "config manquante : report_function_url") << blank;
    }
    EXPECT_EQ(failure({"no_such_url", "", ""}, c.supabase_key), "config manquante : no_such_url");
    EXPECT_TRUE(received("send-report").empty());
}

TEST_F(ClientTest, SendsAsciiJsonWithTheThreeHeaders) {
    json payload = {{"collaborator", "Léa Müller"}, {"note", "é \xF0\x9F\x98\x80"}, {"n", 3}, {"ok", true}};
    // The key is trimmed before use.
    json answer = _post_json(cfg().install_function_url, "  " + backend.key + " ", payload, 10);
    EXPECT_EQ(answer, json({{"ok", true}}));

    json got = received("register-install").at(0);
    EXPECT_EQ(got["body"], "{\"collaborator\": \"L\\u00e9a M\\u00fcller\", \"note\": \"\\u00e9 \\ud83d\\ude00\", "
                           "\"n\": 3, \"ok\": true}");
    const json& h = got["headers"];
    EXPECT_EQ(h["apikey"], backend.key);
    EXPECT_EQ(h["authorization"], "Bearer " + backend.key);
    EXPECT_EQ(h["content-type"], "application/json");
}

TEST_F(ClientTest, AnswersAreReadOrRefused) {
    struct row {
        json script;
        json result;          // when the call succeeds
        const char* failure;  // a piece of the failure's text otherwise
    } rows[] = {
        {{{"raw", "\xEF\xBB\xBF{\"objective_minutes\": 90}"}}, {{"objective_minutes", 90}}, nullptr},
        {{{"raw", "[1, \"deux\"]"}}, json::array({1, "deux"}), nullptr},
        {{{"status", 500}, {"body", {{"ok", true}}}}, nullptr, "HTTP 500 Internal Server Error"},
        {{{"status", 404}, {"raw", ""}}, nullptr, "HTTP 404 Not Found"},
        {{{"raw", ""}}, nullptr, "réponse du serveur vide"},
        {{{"raw", "  \r\n"}}, nullptr, "réponse du serveur vide"},
        {{{"raw", "<html>Bad gateway</html>"}}, nullptr, "JSON invalide (« <html>Bad gateway</html> »)"},
        {{{"raw", "\xEF\xBB\xBF\xEF\xBB\xBF{}"}}, nullptr, "JSON invalide"},
        {{{"raw_b64", "/v57fQ=="}}, nullptr, "non UTF-8"},  // FF FE 7B 7D
    };
    for (const auto& r : rows) {
        json s = r.script;
        s["function"] = "get-settings";
        script(s);
        try {
            json answer = _post_json(cfg().settings_function_url, backend.key, json::object(), 10);
            EXPECT_FALSE(r.failure) << s;
            EXPECT_EQ(answer, r.result) << s;
        } catch (const call_error& e) {
            ASSERT_TRUE(r.failure) << s << " : " << e.what();
            EXPECT_NE(std::string(e.what()).find(r.failure), std::string::npos) << e.what();
        }
    }
}

// Every function's answer goes through the same reading: one nested too
// deep is unreadable, whatever function sent it.
TEST_F(ClientTest, AnswersNestedTooDeepAreUnreadable) {
    const std::string deep = testing_support::nested_arrays(testing_support::VERY_DEEP);
    const config::settings c = cfg();
    const std::pair<const char*, const config::function_url*> functions[] = {
        {"summarize", &c.summarize_function_url},          {"get-settings", &c.settings_function_url},
        {"get-trend", &c.trend_function_url},              {"get-deliverables", &c.deliverables_function_url},
        {"send-report", &c.report_function_url},
    };
    for (const auto& [function, url] : functions) {
        script({{"function", function}, {"raw", "{\"ok\": true, \"days\": " + deep + "}"}});
        EXPECT_TRUE(common::starts_with(failure(*url, c.supabase_key), "réponse du serveur illisible : JSON invalide"))
            << function;
    }
}

TEST_F(ClientTest, NetworkFailuresReachTheCaller) {
    config::function_url settings = cfg().settings_function_url;
    settings.url = "http://127.0.0.1:1/functions/v1/get-settings";
    EXPECT_THROW(_post_json(settings, backend.key, json::object(), 5), platform::http_error);
    settings.url = "http://backend.example.com/functions/v1/get-settings";
    EXPECT_NE(failure(settings, backend.key).find("non chiffrée"), std::string::npos);
    EXPECT_EQ(failure(cfg().settings_function_url, "sb_publishable_wrong"), "HTTP 401 Unauthorized");
}

TEST_F(ClientTest, WorksOverVerifiedHttps) {
    config::settings c = testing_support::config_for(backend.https, backend.key);
    EXPECT_EQ(_post_json(c.settings_function_url, c.supabase_key, {{"collaborator", "Léa"}}, 10)["objective_minutes"], 120);
    c = testing_support::config_for(backend.untrusted, backend.key);
    EXPECT_THROW(_post_json(c.settings_function_url, c.supabase_key, json::object(), 10), platform::http_error);
}

}  // namespace
}  // namespace tavelin::server
