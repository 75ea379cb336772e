// The local backend that the tests of the server exchange talk to. It runs
// outside the test binary (the Windows build cannot start a Linux program):
// scripts/with-backend.sh starts it around the binary and names its
// addresses in the environment; a plain native run starts it itself. A test
// that needs it fails without it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "config/config.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/http.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <unistd.h>
#endif

namespace tavelin::testing_support {

struct backend_addresses {
    std::string http, https, untrusted, ca, key;
};

inline std::optional<backend_addresses> read_backend_env() {
    auto get = [](const char* name) { return platform::get_env(name).value_or(""); };
    backend_addresses b{get("TAVELIN_TEST_BACKEND_HTTP"), get("TAVELIN_TEST_BACKEND_HTTPS"),
                        get("TAVELIN_TEST_BACKEND_UNTRUSTED"), get("TAVELIN_TEST_BACKEND_CA"),
                        get("TAVELIN_TEST_BACKEND_KEY")};
    if (b.http.empty() || b.https.empty() || b.untrusted.empty() || b.ca.empty() || b.key.empty())
        return std::nullopt;
    return b;
}

#ifndef _WIN32
// A plain native run starts its own backends through the same script, with
// the backend program built beside this binary. The script's command lives
// as long as this process does, then the script stops the backends.
inline bool start_own_backend() {
    namespace fs = std::filesystem;
    fs::path backend = platform::executable_path().parent_path() / "tavelin-devbackend";
    fs::path script = fixtures_dir().parent_path().parent_path() / "scripts" / "with-backend.sh";
    std::error_code ec;
    if (!fs::exists(backend, ec) || !fs::exists(script, ec)) return false;
    std::string pid = std::to_string(::getpid());
    fs::path env_file = fs::temp_directory_path() / ("tavelin-test-backend-" + pid + ".env");
    std::string command = "TAVELIN_DEVBACKEND='" + backend.string() + "' '" + script.string() +
                          "' sh -c 'env | grep ^TAVELIN_TEST_BACKEND_ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; "
                          "while kill -0 " + pid + " 2>/dev/null; do sleep 0.2; done' '" + env_file.string() +
                          "' >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0) return false;
    for (int i = 0; i < 300 && !fs::exists(env_file, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto text = platform::read_file(env_file);
    fs::remove(env_file, ec);
    if (!text) return false;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t eq = line.find('=');
        if (eq != std::string::npos) platform::set_env(line.substr(0, eq), line.substr(eq + 1));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto b = read_backend_env();
    if (b) platform::set_env("SSL_CERT_FILE", b->ca);
    return b.has_value();
}
#endif

// The backends named by scripts/with-backend.sh, or, in a plain native run,
// started for this run.
inline std::optional<backend_addresses> backend_from_env() {
    if (auto b = read_backend_env()) return b;
#ifndef _WIN32
    static const bool started = start_own_backend();
    if (started) return read_backend_env();
#endif
    return std::nullopt;
}

inline const char* const NO_BACKEND =
    "serveur local absent : lancer les tests par scripts/with-backend.sh "
    "(par exemple scripts/with-backend.sh wine tavelin_tests.exe)";

// A record whose server-function URLs all point at `base`, with the
// backend's key.
inline config::settings config_for(const std::string& base, const std::string& key) {
    config::settings cfg = config::CONFIG();
    const std::pair<config::function_url*, const char*> functions[] = {
        {&cfg.report_function_url, "send-report"},          {&cfg.install_function_url, "register-install"},
        {&cfg.summarize_function_url, "summarize"},         {&cfg.settings_function_url, "get-settings"},
        {&cfg.trend_function_url, "get-trend"},             {&cfg.deliverables_function_url, "get-deliverables"},
        {&cfg.challenges_function_url, "get-challenges"},   {&cfg.push_function_url, "push-deliverables"},
    };
    for (const auto& [function, name] : functions) function->url = base + "/functions/v1/" + name;
    cfg.version_url = base + "/version.json";
    cfg.supabase_key = key;
    return cfg;
}

// Tests against the backend: each starts with no scripted answer and no
// recorded request.
class BackendTest : public ::testing::Test {
protected:
    backend_addresses backend;
    // Every call of a server function is recorded in the install directory:
    // a throw-away one, never the machine's.
    temp_dir install_home;
    env_override install_local{"LOCALAPPDATA", common::path_text(install_home.path())};

    void SetUp() override {
        auto found = backend_from_env();
        if (!found) GTEST_FAIL() << NO_BACKEND;
        backend = *found;
        admin_post("/_admin/reset", json::object());
    }

    config::settings cfg() const { return config_for(backend.http, backend.key); }

    json admin_get(const std::string& path) const {
        auto r = platform::http_get(backend.http + path, {{"apikey", backend.key}}, testing_support::ADMIN_BOUNDS);
        EXPECT_EQ(r.status, 200) << path << " : " << r.body;
        return common::parse_json(r.body, false).value_or(json());
    }
    json admin_post(const std::string& path, const json& body) const {
        auto r = platform::http_post(backend.http + path, {{"apikey", backend.key}}, common::dump_line(body),
                                     testing_support::ADMIN_BOUNDS);
        EXPECT_EQ(r.status, 200) << path << " : " << r.body;
        return common::parse_json(r.body, false).value_or(json());
    }
    // The next answer of an endpoint ({"function": ..., "status", "raw",
    // "raw_b64", "body", "merge", "delay_ms", "headers"}).
    void script(const json& answer) const { admin_post("/_admin/script", answer); }
    // Every request an endpoint received since the test began, oldest first.
    json received(const std::string& endpoint) const { return admin_get("/_admin/requests?endpoint=" + endpoint); }
    // The body of the only request an endpoint received, parsed.
    json only_payload(const std::string& endpoint) const {
        json all = received(endpoint);
        EXPECT_EQ(all.size(), 1u) << endpoint;
        if (all.empty()) return json();
        return common::parse_json(all.back()["body"].get<std::string>(), false).value_or(json());
    }
};

// Trusts the test authority for the whole run: natively through the standard
// OpenSSL variable, under Windows in the current user's root store (Wine
// asks nothing; a real Windows would ask the user to confirm).
class trusted_test_authority : public ::testing::Environment {
public:
    void SetUp() override {
        auto b = read_backend_env();
        if (!b) return;
#ifdef _WIN32
        std::string path = b->ca;
        // The script speaks Linux paths; Wine shows the Linux root as Z:.
        if (!path.empty() && path.front() == '/') path = "Z:" + path;
        auto pem = platform::read_file(common::u8path(path));
        ASSERT_TRUE(pem) << path;
        DWORD size = 0;
        ASSERT_TRUE(CryptStringToBinaryA(pem->c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr));
        std::string der(size, '\0');
        ASSERT_TRUE(CryptStringToBinaryA(pem->c_str(), 0, CRYPT_STRING_BASE64HEADER,
                                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr));
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        ASSERT_TRUE(store_);
        ASSERT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     size, CERT_STORE_ADD_REPLACE_EXISTING, &added_));
        // Written through at once, so that the chain engine sees it.
        CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
#else
        previous_ = platform::get_env("SSL_CERT_FILE");
        platform::set_env("SSL_CERT_FILE", b->ca);
        set_ = true;
#endif
    }

    void TearDown() override {
#ifdef _WIN32
        if (added_) CertDeleteCertificateFromStore(added_);
        if (store_) {
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(store_, 0);
        }
#else
        if (set_) platform::set_env("SSL_CERT_FILE", previous_);
#endif
    }

private:
#ifdef _WIN32
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
#else
    std::optional<std::string> previous_;
    bool set_ = false;
#endif
};

}  // namespace tavelin::testing_support
