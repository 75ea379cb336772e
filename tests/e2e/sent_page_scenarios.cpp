// The page of what was sent, as a person's browser shows it: after a test run
// of the native program against the local backend, headless Chromium (from
// Debian's packages) renders envois/index.html to a PNG kept with the
// scenarios' output, and dumps its DOM, which must hold every request as
// text and no element the page did not write. Every request Chromium could
// make goes to a listener of the scenario's own, which must see none.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "common/convert.h"
#include "common/text.h"
#include "disclosure/sent_page.h"
#include "harness.h"
#include "platform/env.h"
#include "test_support.h"

namespace tavelin::e2e {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Chromium from Debian: the headless shell, or the whole browser.
std::optional<fs::path> chromium() {
    const std::string path = platform::get_env("PATH").value_or("/usr/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find(':', start), path.size());
        for (const char* name : {"chromium-headless-shell", "chromium"}) {
            fs::path candidate = common::u8path(path.substr(start, end - start)) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A TCP listener on a free loopback port that only counts who calls it.
class listener {
public:
    listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // Connections made to it so far.
    int calls() {
        int n = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A text as Chromium writes it back in the page's DOM: escaped as the page
// escapes it, but with the quotes as they are and the no-break space as
// "&nbsp;", as a DOM's text is written.
std::string as_dom_text(std::string_view text) {
    std::string html = disclosure::html_text(text);
    html = common::replace_all(html, "&quot;", "\"");
    html = common::replace_all(html, "&#39;", "'");
    return common::replace_all(html, "\u00A0", "&nbsp;");
}

// The names of the elements a DOM holds.
std::set<std::string> elements_of(const std::string& dom) {
    std::set<std::string> names;
    for (std::size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
        std::size_t i = at + 1;
        std::string name;
        while (i < dom.size() && (std::isalnum(static_cast<unsigned char>(dom[i])) || dom[i] == '-'))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(dom[i++])));
        if (!name.empty()) names.insert(name);
    }
    return names;
}

TEST(SentPageInABrowser, RequestsStayTextAndNothingIsLoaded) {
    auto browser = chromium();
    if (!browser) {
        if (platform::get_env("CI")) FAIL() << "chromium-headless-shell introuvable (scripts/setup.sh l'installe)";
        GTEST_SKIP() << "chromium-headless-shell introuvable (scripts/setup.sh l'installe)";
    }
    backend& server = shared->server;
    if (!server.running()) {
        std::string problem = server.start(shared->root.path() / "backend" / "data");
        ASSERT_TRUE(problem.empty()) << problem;
    }
    server.post("/_admin/reset", {{"data", true}});
    listener trap;
    ASSERT_GT(trap.port(), 0);
    const std::string bait = "http://127.0.0.1:" + std::to_string(trap.port());

    // A day whose requests would be markup, or load something, if the page
    // let them.
    const common::civil_day target = common::add_days(zone_today(), -1);
    const std::string d = common::format_day(target);
    profile p{shared->root.path() / "page-navigateur"};
    p.create(cowork_folder::present);
    p.write_identity("Léa Martin", "lea@example.com");
    const std::vector<std::string> requests = {
        "<script>alert(1)</script> prépare le plan",
        "<img src=\"" + bait + "/pixel.png\" onerror=\"alert(2)\"> et <link rel=\"stylesheet\" href=\"" + bait + "/s.css\">",
        "Guillemets \"doubles\" et 'simples' & esperluette &amp; déjà échappée",
        "Sur deux lignes :\nla seconde, avec une insécable\u00A0: ici",
        "abc\u202Efed — un texte qui voudrait se lire à l'envers",
    };
    std::string lines;
    for (std::size_t k = 0; k < requests.size(); ++k) {
        char at[32];
        std::snprintf(at, sizeof at, "T%02zu:00:00.000Z", 8 + k);
        json l = {{"type", "user"},
                  {"cwd", "C:\\Users\\lea\\Documents\\Ostrane\\Acme\\challenge-1\\Lea"},
                  {"message", {{"role", "user"}, {"content", requests[k]}}},
                  {"timestamp", d + at}};
        lines += l.dump() + "\n";
    }
    // What the day cost and produced: two models (one with markup for a
    // name, which no price table knows), an edit, a commit and a pull request
    // whose address would be markup too.
    const std::string odd_model = "<b>modele-maison</b>";
    const std::string pr_url = "https://git.example/acme/site/pull/7?<i>x</i>";
    auto answer = [&](const char* at, const char* id, const std::string& model, int input, int output) {
        return json({{"type", "assistant"},
                     {"timestamp", d + at},
                     {"requestId", std::string("req_") + id},
                     {"message",
                      {{"id", id},
                       {"model", model},
                       {"role", "assistant"},
                       {"content", json::array({{{"type", "text"}, {"text", "Fait."}}})},
                       {"usage", {{"input_tokens", input}, {"output_tokens", output}, {"cache_read_input_tokens", 40000}}}}}})
                   .dump() +
               "\n";
    };
    lines += answer("T08:00:05.000Z", "msg_p1", "claude-sonnet-4-5-20250929", 1500, 800);
    lines += answer("T09:00:05.000Z", "msg_p2", odd_model, 100, 100);
    lines += json({{"type", "user"},
                   {"timestamp", d + "T09:00:10.000Z"},
                   {"message", {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_p"}}})}}},
                   {"toolUseResult",
                    {{"filePath", "C:\\Users\\lea\\site\\index.html"},
                     {"structuredPatch", json::array({{{"lines", {"-ancien", "+nouveau", "+ajout"}}}})}}}})
                 .dump() +
             "\n";
    lines += json({{"type", "user"},
                   {"timestamp", d + "T09:00:20.000Z"},
                   {"message", {{"role", "user"}, {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_g"}}})}}},
                   {"toolUseResult", {{"stdout", "[main 4d5e6f7] Nouvelle page"}, {"stderr", ""}}}})
                 .dump() +
             "\n";
    lines += json({{"type", "pr-link"}, {"timestamp", d + "T09:00:30.000Z"}, {"prUrl", pr_url}}).dump() + "\n";
    write_text(p.home() / ".claude" / "projects" / "C--Users-lea-Documents-Ostrane-Acme-challenge-1-Lea" / "s.jsonl", lines);
    p.write_cowork_session(target);

    run_result r = run_program(build::native, p, "--run-now");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path page = p.install_dir() / "envois" / "index.html";
    ASSERT_TRUE(fs::exists(page));
    std::vector<json> reports = server.payloads("send-report");
    ASSERT_EQ(reports.size(), 1u);

    const fs::path out = output_dir() / "page-envois";
    fs::create_directories(out);
    fs::remove(out / "envois.png");
    auto render = [&](const std::vector<std::string>& what) {
        std::vector<std::string> argv = {common::path_text(*browser),
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + common::path_text(p.root / ("chromium-" + std::to_string(what.size()))),
                                         // Anything it would fetch, loopback included, goes to the trap.
                                         "--proxy-server=" + bait,
                                         "--proxy-bypass-list=<-loopback>"};
        argv.insert(argv.end(), what.begin(), what.end());
        argv.push_back("file://" + common::path_text(page));
        return run_command(argv, {}, {}, p.root);
    };
    run_result dom = render({"--dump-dom"});
    ASSERT_EQ(dom.exit_code, 0) << dom.err;
    run_result shot = render({"--window-size=1280,2400", "--screenshot=" + common::path_text(out / "envois.png")});
    EXPECT_EQ(shot.exit_code, 0) << shot.err;
    EXPECT_TRUE(fs::exists(out / "envois.png")) << shot.err;

    // Every request, as sent, is text in the DOM; the page wrote every element.
    for (const json& task : reports[0]["tasks"])
        for (const json& req : task["requests"])
            EXPECT_NE(dom.out.find(as_dom_text(req["text"].get<std::string>())), std::string::npos) << req["text"];
    EXPECT_NE(dom.out.find("&lt;script&gt;alert(1)&lt;/script&gt; prépare le plan"), std::string::npos);
    EXPECT_NE(dom.out.find("abc\uFFFDfed"), std::string::npos);
    // The day's cost by model, and what the task produced, as text.
    ASSERT_TRUE(reports[0]["usage"].is_object()) << reports[0];
    EXPECT_EQ(reports[0]["usage"]["responses"], 2);
    EXPECT_EQ(reports[0]["usage"]["unpriced_models"], json::array({odd_model}));
    EXPECT_EQ(reports[0]["output"]["pull_requests"], json::array({pr_url}));
    EXPECT_NE(dom.out.find("Coût estimé : <strong>0,03&nbsp;$ US</strong>"), std::string::npos);
    EXPECT_NE(dom.out.find("estimation au tarif public de l'API, en dollars US ; un abonnement est facturé autrement"),
              std::string::npos);
    EXPECT_NE(dom.out.find("claude-sonnet-4-5-20250929"), std::string::npos);
    EXPECT_NE(dom.out.find(as_dom_text(odd_model)), std::string::npos);
    EXPECT_NE(dom.out.find("Produit : +2 / −1 lignes dans 1 fichier(s) · 1 commit(s) · 1 PR"), std::string::npos);
    EXPECT_NE(dom.out.find(as_dom_text(pr_url)), std::string::npos);
    EXPECT_EQ(dom.out.find("<b>"), std::string::npos);
    EXPECT_EQ(dom.out.find("href=\"https://git.example"), std::string::npos);
    const std::set<std::string> written = {"html", "head", "meta", "title", "style", "body", "main", "h1", "h2", "h3",
                                           "h4", "p", "section", "article", "ul", "ol", "li", "strong", "span", "a",
                                           "div", "details", "summary", "table", "tbody", "tr", "th", "td"};
    for (const auto& name : elements_of(dom.out)) EXPECT_TRUE(written.count(name)) << "élément inattendu : " << name;
    EXPECT_EQ(dom.out.find("<script"), std::string::npos);
    EXPECT_EQ(dom.out.find("<img"), std::string::npos);
    EXPECT_EQ(dom.out.find("<link"), std::string::npos);
    EXPECT_EQ(trap.calls(), 0) << "le rendu de la page a fait une requête réseau";
}

}  // namespace
}  // namespace tavelin::e2e
