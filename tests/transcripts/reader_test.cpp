/*
 * Exercises process_file, which turns one JSON Lines transcript and one calendar day into a
 * summary, or into nothing when that day holds no typed request. Most tests either name a stored
 * fixture or build lines with user() and assistant(), write them to a temporary directory and read
 * them back through the real file path. The expectations cover the day boundary in the given zone,
 * the active intervals, the request records, the text digest and the tooling found. The helpers
 * behind the reader are also called directly, with tables of inputs near the edge of each rule. A
 * last group checks that process_file_days agrees with process_file called once per day.
 */
#include "transcripts/reader.h"
#include "transcripts/tooling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "config/config.h"
#include "test_support.h"
#include "transcripts/real_transcripts.h"
#include "transcripts/timestamps.h"

namespace tavelin::transcripts {
namespace {

using common::parse_day;
using testing_support::fixtures_dir;
using testing_support::temp_dir;
using testing_support::write_text;

// Two hours ahead of UTC on the March dates used here, so 11 March in this zone runs from 22:00Z
// on the 10th to 22:00Z on the 11th. The stamps in the tests are UTC and the expected clock times
// are local.
common::zone_ptr sofia() { return common::find_zone("Europe/Sofia"); }
// The parse result is dereferenced unchecked, so pass well-formed dates such as 2025-03-11.
common::civil_day day(const char* d) { return *parse_day(d); }

// Several tests read this fixture for different days, so changing one of its lines can move the
// expectations of more than one of them.
std::filesystem::path site() { return fixtures_dir() / "transcripts/code/session-site.jsonl"; }

// Builds one user line whose content is a plain string. The text goes through the JSON dump, so
// quotes and line breaks in it are escaped, but ts and extra are pasted as they are. extra must
// hold complete members and end with its own comma, as in "isCompactSummary":true, or the line is
// no longer valid JSON.
std::string user(const std::string& ts, const std::string& text, const std::string& extra = "") {
    return R"({"type":"user",)" + extra + R"("message":{"role":"user","content":)" + json(text).dump() +
           R"(},"timestamp":")" + ts + "\"}";
}
// Here the content is a list with one text block, where user() writes a bare string, so a test
// using both helpers covers both shapes of content.
std::string assistant(const std::string& ts, const std::string& text) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":)" +
           json(text).dump() + R"(}]},"timestamp":")" + ts + "\"}";
}

// GoogleTest builds a new fixture object for each test, so tests do not see each other's files in
// dir.
class ReaderTest : public ::testing::Test {
protected:
    temp_dir dir;
    // Ends each line with a line feed and reads the result as a Claude Code transcript. Calls in
    // one test write the same t.jsonl, and an empty list gives an empty file. Tests that need
    // other line endings write their own file and call process_file directly.
    std::optional<file_summary> read(const std::vector<std::string>& lines, const char* d = "2025-03-11",
                                     common::zone_ptr tz = sofia()) {
        std::string text;
        // Appending std::string objects keeps an embedded NUL byte, which a test below relies on.
        for (const auto& l : lines) text += l + "\n";
        write_text(dir / "t.jsonl", text);
        return process_file(dir / "t.jsonl", "Claude Code", day(d), tz);
    }
};

TEST(Reader, SessionOfTheDay) {
    auto s = process_file(site(), "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, "Claude Code");
    EXPECT_EQ(s->cwd, "C:\\Users\\lea\\Documents\\Ostrane\\ClientA\\challenge-2\\Lea\\src");
    // The folder is taken from components of cwd and joined with forward slashes, whatever
    // separator cwd uses. It need not reach the end of the path: src is left out here.
    EXPECT_EQ(s->folder, "ClientA/challenge-2/Lea");
    // 22:30 UTC on 10 March is 00:30 on the 11th in Sofia.
    EXPECT_EQ(hm(s->start_dt), "00:30");
    EXPECT_EQ(hm(s->end_dt), "08:01");
    // Three bursts: 00:30:00-00:34:30, 00:45:00-00:46:20, 08:00:00.5-08:01:00.
    ASSERT_EQ(s->intervals.size(), 3u);
    // The bursts last 270, 80 and 59.5 seconds; the pauses between them are not counted. 409.5 s
    // is 6.8 minutes, reported as 7.
    EXPECT_EQ(s->duration_min, 7);  // 409.5 s
    // The typed requests only: not the tool result, the meta line, the commands or the sub-agent's prompt.
    EXPECT_EQ(s->n_requests, 3);
    EXPECT_EQ(s->first_prompt, "Refais la page d'accueil du site, en gardant le logo");
    EXPECT_EQ(s->requests, json::parse(R"([
        {"t": "00:30", "text": "Refais la page d'accueil du site, en gardant le logo"},
        {"t": "00:45", "text": "Voici les images : [fichiers joints] Ajoute-les à la galerie"},
        {"t": "08:00", "text": "Deuxième demande de la journée : corrige le menu mobile"}])"));
    // Arrays compare in order, so the skills must come out sorted as well as complete. team_skills
    // is the part of skills that is_team_skill accepts: /acme:review and /report stay out of it.
    EXPECT_EQ(s->tools, json::parse(R"({"skills": ["/acme:review", "/equipe:brief", "/report"], "agents": true,
                                        "mcp": ["CRM"], "team_skills": ["/equipe:brief"]})"));
    // The digest keeps the line breaks and attachment tags of the typed text, whereas the records
    // above hold the cleaned one-line form. A change to the cleaning should therefore leave this
    // string alone.
    EXPECT_EQ(s->all_text,
              "DEMANDES:\n• Refais la page d'accueil du site,\n en gardant le logo\n• Voici les images :\n"
              "<uploaded_files>\n<file><file_path>C:\\Users\\lea\\a.png</file_path></file>\n</uploaded_files>\n"
              "Ajoute-les à la galerie\n• Deuxième demande de la journée : corrige le menu mobile\n\n"
              "EXTRAIT DES REPONSES:\nJe regarde la page d'accueil.\nGalerie mise à jour avec les deux images.\n"
              "Le menu mobile est corrigé.");
}

TEST(Reader, DaysAroundTheSession) {
    // The request of the 10th at 10:00, and the one stamped 22:30 UTC on the 11th, which is the 12th in Sofia.
    auto before = process_file(site(), "Claude Code", day("2025-03-10"), sofia());
    ASSERT_TRUE(before);
    EXPECT_EQ(before->first_prompt, "Ancienne demande de la veille");
    auto after = process_file(site(), "Claude Code", day("2025-03-12"), sofia());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->first_prompt, "Demande du lendemain");
    EXPECT_EQ(hm(after->start_dt), "00:30");
    // The file exists and has valid lines, but none of its requests falls on the 13th, so the
    // result is empty and not a summary with zero requests.
    EXPECT_FALSE(process_file(site(), "Claude Code", day("2025-03-13"), sofia()));
    // Without a zone, times stay in UTC: the 22:30 request belongs to the 11th.
    auto utc = process_file(site(), "Claude Code", day("2025-03-11"), nullptr);
    ASSERT_TRUE(utc);
    // In UTC the requests shown at 00:30 and 00:45 in Sofia move back to the 10th. What remains is
    // the 08:00 one, now at 06:00, and the one at 22:30.
    EXPECT_EQ(utc->n_requests, 2);
    EXPECT_EQ(hm(utc->start_dt), "06:00");
}

TEST(Reader, FramingAndEncoding) {
    // A byte-order mark spoils the first line; CR LF and bare CR end lines;
    // invalid bytes become U+FFFD; trailing no-break spaces are trimmed.
    auto s = process_file(fixtures_dir() / "transcripts/code/crlf-bom.jsonl", "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n_requests, 2);
    EXPECT_EQ(s->first_prompt, "Pr\uFFFDpare le devis pour le client");
    EXPECT_EQ(s->requests[1]["text"], "Envoie-le ensuite");
    EXPECT_EQ(s->cwd, "/home/lea/projets/outil/web");
    EXPECT_EQ(s->folder, "lea/projets/outil");
    EXPECT_EQ(s->duration_min, 2);
}

TEST(Reader, CoworkSessionTakesTheDescriptorFolder) {
    auto path = fixtures_dir() / "transcripts/cowork/acct-1/org-1/local_s1/.claude/projects/-sessions-gentle-fox/s1.jsonl";
    // The source name is more than a label: it decides where cwd comes from. The same file is read
    // twice below, and the two readings must give different folders.
    auto s = process_file(path, "Cowork", day("2025-03-11"), sofia());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cwd, "D:\\Work\\ClientA\\Challenge 2");
    EXPECT_EQ(s->folder, "ClientA/Challenge 2");
    // Read as Claude Code, the identifier folder is all there is.
    auto as_code = process_file(path, "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(as_code);
    EXPECT_EQ(as_code->cwd, "/sessions/gentle-fox");
    EXPECT_EQ(as_code->folder, "sessions/gentle-fox");
}

// Activity alone does not make a summary. Answers without a request, a request on the day before
// followed by an answer today, and an empty file all give nothing.
TEST_F(ReaderTest, NothingWithoutARequestOfTheDay) {
    EXPECT_FALSE(read({assistant("2025-03-11T08:00:00Z", "seul"), assistant("2025-03-11T08:01:00Z", "encore")}));
    EXPECT_FALSE(read({user("2025-03-10T08:00:00Z", "hier"), assistant("2025-03-11T08:01:00Z", "aujourd'hui")}));
    EXPECT_FALSE(read({}));
    // A file that cannot be found is an empty result like the others, so callers need no separate
    // error path for it.
    EXPECT_FALSE(process_file(dir / "missing.jsonl", "Claude Code", day("2025-03-11"), sofia()));
}

// A pause of exactly 300 s still joins two lines, and 300.001 s cuts. The cut leaves two intervals
// of zero length, yet the total is reported as 1 minute, the least a summary shows. Partial
// minutes round up: in the fourth row the pauses are 240 s and 60.5 s, so 300.5 s gives 6.
TEST_F(ReaderTest, IdleCapAndMinutes) {
    struct row { std::vector<const char*> stamps; std::size_t intervals; std::int64_t minutes; };
    for (const auto& r : std::vector<row>{
             {{"2025-03-11T08:00:00Z"}, 1, 1},
             {{"2025-03-11T08:00:00Z", "2025-03-11T08:05:00Z"}, 1, 5},
             {{"2025-03-11T08:00:00Z", "2025-03-11T08:05:00.001Z"}, 2, 1},
             {{"2025-03-11T08:00:00Z", "2025-03-11T08:04:00Z", "2025-03-11T08:05:00.5Z"}, 1, 6},
             // Out of order in the file: sorted first.
             {{"2025-03-11T08:05:00Z", "2025-03-11T08:00:00Z", "2025-03-11T08:02:30Z"}, 1, 5},
         }) {
        std::vector<std::string> lines;
        for (const char* ts : r.stamps) lines.push_back(user(ts, "Analyse les ventes"));
        auto s = read(lines);
        ASSERT_TRUE(s);
        // The number of stamps is printed on failure to help tell which row broke.
        EXPECT_EQ(s->intervals.size(), r.intervals) << r.stamps.size();
        EXPECT_EQ(s->duration_min, r.minutes) << r.stamps.size();
    }
}

TEST(Reader, ActiveIntervalsInAnyOrderAreThoseOfTheSortedInstants) {
    // What the intervals must be: the instants sorted (equal ones in the
    // order they came), cut at every pause longer than the cap.
    using common::date_time;
    // The plain method that active_intervals is compared with. With a cap of five minutes,
    // instants at minutes 0, 5 and 11 give the intervals 0-5 and 11-11.
    auto sorted_and_cut = [](std::vector<date_time> v, std::int64_t cap_us) {
        // Stability matters because equal instants may carry different offsets: the first one that
        // came opens an interval and the last one closes it. An unstable sort could swap them and
        // change the expected endpoints.
        std::stable_sort(v.begin(), v.end(),
                         [](const date_time& a, const date_time& b) { return a.instant_us() < b.instant_us(); });
        std::vector<interval> out;
        for (std::size_t k = 0; k < v.size(); ++k) {
            // Strictly greater, so a pause equal to the cap extends the current interval. The test
            // for k == 0 comes first, which keeps v[k - 1] in range.
            if (k == 0 || v[k].instant_us() - v[k - 1].instant_us() > cap_us)
                out.emplace_back(v[k], v[k]);
            else
                out.back().second = v[k];
        }
        return out;
    };
    // Compares wall time and offset instead of the instant. Two endpoints at the same instant but
    // with different offsets count as different, so the order kept among equal instants is checked
    // too.
    auto same = [](const std::vector<interval>& a, const std::vector<interval>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t k = 0; k < a.size(); ++k)
            for (auto [x, y] : {std::pair{a[k].first, b[k].first}, std::pair{a[k].second, b[k].second}})
                if (x.wall_us != y.wall_us || x.offset_us != y.offset_us) return false;
        return true;
    };
    // A fixed seed makes each run produce the same rounds, so the round number printed on failure
    // is enough to find the case again.
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        // Sizes go from 0 to 29, so the empty list is among the cases.
        std::vector<date_time> instants(rng() % 30);
        for (auto& t : instants) {
            // Minutes apart around the cap, some equal instants written with another offset.
            std::int64_t at = static_cast<std::int64_t>(rng() % 120) * 60 * common::k_us_per_s;
            // About one instant in four is written two hours ahead. The offset is also added to
            // the wall time, so the instant itself stays put: 600 s becomes wall 7800 s with
            // offset 7200 s. That is how equal instants with unlike offsets arise.
            std::int64_t offset = (rng() % 4 == 0 ? 7200 : 0) * common::k_us_per_s;
            t = date_time{at + offset, offset};
        }
        // active_intervals takes the cap in seconds, the reference in microseconds; both mean five
        // minutes.
        ASSERT_TRUE(same(active_intervals(instants, 300), sorted_and_cut(instants, 300 * common::k_us_per_s)))
            << "round " << round;
    }
    // A late line between two intervals joins them.
    auto at = [](int minute) { return date_time{minute * 60 * common::k_us_per_s, 0}; };
    // The pause of 8 minutes exceeds the cap. Adding minute 4, last in the list, splits it into
    // two pauses of 4, so the two intervals must merge.
    EXPECT_EQ(active_intervals({at(0), at(8)}, 300).size(), 2u);
    EXPECT_EQ(active_intervals({at(0), at(8), at(4)}, 300).size(), 1u);
}

TEST_F(ReaderTest, ABigFileGivesEveryLine) {
    // Lines of every length (some past the first buffer), the three line
    // ends, and lines that cross the pieces read must all come.
    std::string text;
    int requests = 0;
    const char* ends[] = {"\n", "\r\n", "\r"};
    // Runs until the text reaches 12 MiB. Stamps advance one second per line from 06:00Z, so the
    // lines stay within the day and no pause nears the cap.
    for (int i = 0; text.size() < (12u << 20); ++i) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "2025-03-11T%02d:%02d:%02dZ", 6 + i / 3600, i / 60 % 60, i % 60);
        // Each 97th line is padded past 1 MiB, the others by their index. As 97 leaves 1 when
        // divided by 3, successive long lines take the three line endings in turn.
        std::size_t pad = i % 97 == 0 ? (1u << 20) + static_cast<std::size_t>(i) : static_cast<std::size_t>(i % 5000);
        text += user(ts, "Demande " + std::to_string(i) + " " + std::string(pad, 'x')) + ends[i % 3];
        ++requests;
    }
    write_text(dir / "big.jsonl", text);
    auto s = process_file(dir / "big.jsonl", "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(s);
    // The counter kept while writing is the reference. A line that is lost, split or glued to its
    // neighbour changes the count or spoils its JSON.
    EXPECT_EQ(s->n_requests, requests);
    EXPECT_EQ(s->intervals.size(), 1u);
    // The span is requests - 1 seconds, rounded up to minutes: 122 requests last 121 s, and (121 +
    // 59) / 60 gives 3.
    EXPECT_EQ(s->duration_min, (requests - 1 + 59) / 60);
}

TEST_F(ReaderTest, LinesAfterAVeryLongOne) {
    // A line that makes the buffer grow three times, short lines after it
    // (read on behind it, then moved back to the start), and a second long
    // line: every line must come, whichever of these the buffer went through.
    std::string text;
    int requests = 0;
    // Appends one request and counts it. The lines total 3602, so minute and second wrap and the
    // last two repeat 08:00:00 and 08:00:01. Repeated stamps still count as separate requests, and
    // nothing here depends on the duration.
    auto add = [&](std::size_t pad, const char* end) {
        char ts[32];
        std::snprintf(ts, sizeof ts, "2025-03-11T08:%02d:%02dZ", requests / 60 % 60, requests % 60);
        text += user(ts, "Demande " + std::to_string(requests) + " " + std::string(pad, 'x')) + end;
        ++requests;
    };
    for (int i = 0; i < 300; ++i) add(static_cast<std::size_t>(i * 37 % 3000), "\n");
    // 5 MiB in a single line, ended by CR LF. The later long line is 1.5 MiB and ends in a bare
    // CR, so a long line meets both endings.
    add(5u << 20, "\r\n");
    for (int i = 0; i < 3000; ++i) add(static_cast<std::size_t>(i * 53 % 4000), i % 2 ? "\n" : "\r\n");
    add((3u << 20) / 2, "\r");
    for (int i = 0; i < 300; ++i) add(static_cast<std::size_t>(i % 700), "\n");
    write_text(dir / "long.jsonl", text);
    auto s = process_file(dir / "long.jsonl", "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n_requests, requests);
}

TEST_F(ReaderTest, SeventyRequests) {
    // Seventy requests one minute apart, from 06:00Z to 07:09Z, with the number placed between the
    // two given texts.
    auto seventy = [](const std::string& before, const std::string& after) {
        std::vector<std::string> lines;
        for (int i = 0; i < 70; ++i) {
            char ts[32];
            std::snprintf(ts, sizeof ts, "2025-03-11T%02d:%02d:00Z", 6 + i / 60, i % 60);
            lines.push_back(user(ts, before + std::to_string(i) + after));
        }
        return lines;
    };
    auto s = read(seventy("Demande ", ""));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n_requests, 70);
    // The count and the records part ways here: n_requests goes on to 70 while the list stops
    // after the first 60, numbers 0 to 59.
    EXPECT_EQ(s->requests.size(), 60u);
    EXPECT_EQ(s->requests[59]["text"], "Demande 59");
    // The digest is not held to the 60 records: it lists every request, up to its cut.
    EXPECT_NE(s->all_text.find("• Demande 69"), std::string::npos);
    s = read(seventy("Demande n° ", " du jour"));
    ASSERT_TRUE(s);
    // The limit counts characters, not bytes. The heading takes 10, the first ten entries 23 each
    // and the later ones 24, line break included. That leaves 1360 / 24, or 56 whole entries:
    // numbers 10 to 65 fit, 66 is cut and 69 never appears.
    EXPECT_EQ(common::cp_length(s->all_text), 1600u);
    EXPECT_NE(s->all_text.find("• Demande n° 61 du jour"), std::string::npos);
    EXPECT_EQ(s->all_text.find("Demande n° 69"), std::string::npos);
}

TEST_F(ReaderTest, TextCuts) {
    // Each text is longer than every limit checked below, so each cut has to act.
    std::string long_text(2000, 'x');
    auto s = read({user("2025-03-11T08:00:00Z", "é" + long_text), assistant("2025-03-11T08:00:10Z", long_text + "fin")});
    ASSERT_TRUE(s);
    // The leading é takes two bytes in UTF-8, so a cut made at 800 bytes would leave 799
    // characters and fail.
    EXPECT_EQ(common::cp_length(s->first_prompt), 800u);
    EXPECT_EQ(common::cp_length(s->requests[0]["text"].get<std::string>()), 1500u);
    // The digest keeps 280 characters of the request and the last 900 of the answers.
    EXPECT_EQ(common::cp_length(s->all_text), 10 + 2 + 280 + 24 + 900u);
    EXPECT_TRUE(common::starts_with(s->all_text, "DEMANDES:\n• é" + std::string(279, 'x') + "\n\nEXTRAIT DES REPONSES:\n"));
}

TEST_F(ReaderTest, ToolingOfTheDayOnly) {
    // One line per way a tool shows up. A Skill call may name its skill under skill or under
    // command, and a missing slash is added: deck builder becomes /deck builder. From
    // mcp__Notion__search the middle part is kept. The recap belongs to the day before and must
    // not appear, nor must /compact or the command with 61 letters.
    auto s = read({
        user("2025-03-11T08:00:00Z", "Prépare la présentation"),
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Skill","input":{"skill":"/equipe:recap"}}]},"timestamp":"2025-03-10T08:00:00Z"})",
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Agent","input":{}},{"type":"tool_use","name":"Skill","input":{"command":"deck builder"}},{"type":"tool_use","name":"mcp__Notion__search"}]},"timestamp":"2025-03-11T08:01:00Z"})",
        user("2025-03-11T08:02:00Z", "<command-name>plan</command-name>"),
        user("2025-03-11T08:03:00Z", "<command-name>  /compact  </command-name>"),
        user("2025-03-11T08:04:00Z", "<command-name>/" + std::string(61, 'a') + "</command-name>"),
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tools["skills"], json::parse(R"(["/deck builder", "/plan"])"));
    EXPECT_EQ(s->tools["agents"], true);
    EXPECT_EQ(s->tools["mcp"], json::parse(R"(["Notion"])"));
    // The name typed as a bare plan has its slash by now and is recognised without a namespace.
    EXPECT_EQ(s->tools["team_skills"], json::parse(R"(["/plan"])"));
}

TEST_F(ReaderTest, OddLinesAreSkippedOrReadAsAReferenceReaderWould) {
    // Balanced, so the nesting depth is what is odd about it. The reader must get past it and
    // still take the lines that follow.
    std::string deep = std::string(2000, '[') + std::string(2000, ']');
    // Three requests survive. Where a key is repeated the last value wins, so isMeta is an empty
    // list, which counts as false, and the role is user; the NaN does not spoil that line. Escaped
    // stamps are decoded before use: the first one becomes 25-03-11, not a date of the day, while
    // the second becomes 2025-03-11. Text after the closing brace rejects the line, whether it
    // follows a space or a NUL. That NUL is built as a one-character string because a "\0" literal
    // would append nothing.
    auto s = read({
        R"({"cwd":"D:\\Clients\\Acme\\challenge_7\\notes","type":"summary"})",  // no time: only its cwd counts
        deep,
        "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"demi \\ud83d seul\"},\"timestamp\":\"2025-03-11T08:00:00Z\"}",
        R"({"type":"user","type":"user","isMeta":false,"isMeta":[],"message":{"role":"assistant","role":"user","content":"dernière clé"},"timestamp":"2025-03-11T08:01:00Z","n":NaN})",
        "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"chiffres échappés\"},\"timestamp\":\"\\u00325-03-11T08:02:00Z\"}",
        "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"échappés\"},\"timestamp\":\"\\u0032\\u0030\\u0032\\u0035\\u002d03-11T08:03:00Z\"}",
        R"({"type":"user","isSidechain":{"x":1},"message":{"role":"user","content":"sous-agent"},"timestamp":"2025-03-11T08:04:00Z"})",
        user("2025-03-11T08:05:00Z", "suivi d'octets") + " garbage",
        user("2025-03-11T08:06:00Z", "suivi d'un NUL") + std::string(1, '\0') + "garbage",
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cwd, "D:\\Clients\\Acme\\challenge_7\\notes");
    EXPECT_EQ(s->folder, "Acme/challenge_7/notes");
    EXPECT_EQ(s->n_requests, 3);
    EXPECT_EQ(s->requests[0]["text"], "demi \uFFFD seul");
    EXPECT_EQ(s->requests[1]["text"], "dernière clé");
    EXPECT_EQ(s->requests[2]["text"], "échappés");
    // No Agent call appears in these lines. The flag comes from the one whose isSidechain is a
    // non-empty object, which counts as true, so that line is no request but still marks the use
    // of agents.
    EXPECT_EQ(s->tools["agents"], true);
}

// A compaction summary is written by the tool: activity, never a request. A
// day whose only "request" is one yields nothing.
TEST_F(ReaderTest, CompactionSummariesAreNotRequests) {
    const std::string summary_text =
        "This session is being continued from a previous conversation that ran out of context. The conversation is "
        "summarized below: Analysis: the user asked to fix the build.";
    const std::string compact = R"("isCompactSummary":true,"isVisibleInTranscriptOnly":true,)";
    // The summary is the day's one user line, and the answer after it does not rescue the day.
    EXPECT_FALSE(read({user("2025-03-11T08:00:00Z", summary_text, compact), assistant("2025-03-11T08:01:00Z", "Je reprends.")}));
    auto s = read({user("2025-03-11T08:00:00Z", "Corrige le build"), user("2025-03-11T08:04:00Z", summary_text, compact),
                   user("2025-03-11T08:08:00Z", "Relance les tests"),
                   user("2025-03-11T08:09:00Z", "Autre résumé", R"("isCompactSummary":"oui",)"),
                   user("2025-03-11T08:10:00Z", "Pas un résumé", R"("isCompactSummary":false,)")});
    ASSERT_TRUE(s);
    // The flag is read for its truth value: the string "oui" marks a summary, false does not. The
    // requests of 08:00, 08:08 and 08:10 remain.
    EXPECT_EQ(s->n_requests, 3);
    EXPECT_EQ(s->all_text, "DEMANDES:\n\u2022 Corrige le build\n\u2022 Relance les tests\n\u2022 Pas un résumé");
    // Its line is activity: one interval from 08:00 to 08:10.
    EXPECT_EQ(s->intervals.size(), 1u);
    // Without the summary at 08:04, the 8 minutes between the first two requests would be a cut,
    // and the total would drop to 2.
    EXPECT_EQ(s->duration_min, 10);
}

// Requests and answers are masked before anything is built from them: the
// records, the digest, the first prompt, and the count of what was masked.
TEST_F(ReaderTest, SecretsAreMaskedBeforeAnythingIsBuilt) {
    const std::string key = "sk-" + std::string("proj-") + "Ab3dEf6hIj9kLm2nOp5qRs8tUv";
    auto s = read({user("2025-03-11T08:00:00Z", "  OPENAI_API_KEY=" + key + "\nDB_PASSWORD=S3cret!99  "),
                   assistant("2025-03-11T08:01:00Z", "Retire " + key + " du fichier."),
                   user("2025-03-11T08:02:00Z", "max_tokens: 100000"),
                   // another day's secrets are not this day's
                   user("2025-03-10T08:02:00Z", "DB_PASSWORD=Autre!123")});
    ASSERT_TRUE(s);
    // Two in the first request and one in the answer. The same key is counted again where it
    // recurs, max_tokens is left as typed, and the password of the 10th adds nothing.
    EXPECT_EQ(s->secrets_masked, 3u);
    // The first prompt and the record are trimmed and put on one line, so the line break between
    // the two settings turns into a space. The digest below keeps it.
    EXPECT_EQ(s->first_prompt, "OPENAI_API_KEY=[secret masqué] DB_PASSWORD=[secret masqué]");
    EXPECT_EQ(s->requests[0]["text"], s->first_prompt);
    EXPECT_EQ(s->requests[1]["text"], "max_tokens: 100000");
    EXPECT_EQ(s->all_text, "DEMANDES:\n\u2022 OPENAI_API_KEY=[secret masqué]\nDB_PASSWORD=[secret masqué]\n"
                           "\u2022 max_tokens: 100000\n\nEXTRAIT DES REPONSES:\nRetire [secret masqué] du fichier.");
    // A key inside a request of 2 MB, before the cuts.
    std::string log;
    while (log.size() < (2u << 20)) log += "2025-03-11 08:00:01 INFO GET /api/items?page=4 200\n";
    // The key lies more than 2 MiB into the text, far beyond the 1500 characters a record keeps.
    // Masking after the cut would never meet it and the count would be 0.
    s = read({user("2025-03-11T08:00:00Z", log + "token " + key + "\n" + log)});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->secrets_masked, 1u);
}

TEST(ReaderHelpers, GenuineRequests) {
    for (const char* injected : {"<command-name>/clear</command-name>", "  <system-reminder>x", "Caveat: The messages",
                                 "[Request interrupted by user]", "<local-command-stdout>", "DONOTREPLY",
                                 "Return exactly one word", "<-x", "[La requete a échoué]", "   ", ""})
        EXPECT_FALSE(is_genuine_prompt(std::string(injected))) << injected;
    // extract_text gives no value for contents such as a tool result, and that outcome can be
    // passed on directly.
    EXPECT_FALSE(is_genuine_prompt(std::nullopt));
    EXPECT_FALSE(is_genuine_prompt(std::string(70, ' ') + "<command-name>"));  // trimmed before the test
    // Near misses of the rejected openings: the word without its colon, a space after the angle
    // bracket, and a tag that is not at the start.
    for (const char* typed : {"Corrige le bug", "caveat emptor?", "< pas une balise", "CORRIGE <output>"})
        EXPECT_TRUE(is_genuine_prompt(std::string(typed))) << typed;
}

// What an editor injects before the typed words is removed from a user line
// before anything else reads it; an unclosed tag stays.
TEST(ReaderHelpers, EditorContextIsNotTyped) {
    struct row { const char* in; const char* out; };
    // After ide_, the name needs at least one character, and lowercase letters and underscores are
    // the ones shown to match; an empty name, a capital or a digit leaves the text alone. In the
    // nested row the first opening tag pairs with the first closing one, so everything up to
    // y</ide_a> goes and z</ide_a> is left. The line break after a removed block stays, since
    // trimming is a later step.
    for (auto r : std::initializer_list<row>{
             {"<ide_opened_file>The user opened the file a.md in the IDE.</ide_opened_file>\nCorrige le test",
              "\nCorrige le test"},
             {"<ide_selection>The user selected the lines 1 to 3:\nx\ny\n</ide_selection>Explique", "Explique"},
             {"A<ide_a>1</ide_a>B<ide_b_c>2\n</ide_b_c>C", "ABC"},
             {"<ide_a>garde</ide_b> fin", "<ide_a>garde</ide_b> fin"},  // not the same name
             {"<ide_x> sans fin <ide_y>z</ide_y>", "<ide_x> sans fin "},
             {"<ide_>vide</ide_> <ide_X>maj</ide_X> <ide_1>n</ide_1>", "<ide_>vide</ide_> <ide_X>maj</ide_X> <ide_1>n</ide_1>"},
             {"<ide_a>x<ide_a>y</ide_a>z</ide_a>", "z</ide_a>"},  // the nearest closing tag ends the block
             {"<ide_opened_file>seul</ide_opened_file>", ""},
             {"rien à retirer", "rien à retirer"},
         })
        EXPECT_EQ(strip_editor_context(r.in), r.out) << r.in;
    // A background task's notice is not stripped; it is refused as a whole when requests are
    // selected.
    EXPECT_FALSE(is_genuine_prompt(std::string("<task-notification>\n<task-id>b1</task-id>")));
}

// Real shapes: the editor's notice as the first element of a content list
// or at the head of a string, a message that is only the notice, an unclosed
// tag, and a background task's notice.
TEST(Reader, EditorContextAndTaskNoticesAreNotRequests) {
    auto t = fixtures_dir() / "transcripts/editor";
    auto first = process_file(t / "editor-1.jsonl", "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->n_requests, 1);
    EXPECT_EQ(first->first_prompt, "Rédige la note de synthèse du challenge 3 pour le client");
    EXPECT_EQ(first->requests, json::parse(R"([{"t":"10:00","text":"Rédige la note de synthèse du challenge 3 pour le client"}])"));
    // Two answers appear for one request: answers are gathered for the day, not matched to the
    // request they follow.
    EXPECT_EQ(first->all_text, "DEMANDES:\n\u2022 Rédige la note de synthèse du challenge 3 pour le client\n\n"
                               "EXTRAIT DES REPONSES:\nC'est fait.\nLes tests passent.");
    // The notices are not requests, but their lines are activity: 10:00 to 10:08.
    EXPECT_EQ(hm(first->end_dt), "10:08");
    EXPECT_EQ(first->duration_min, 8);

    auto third = process_file(t / "editor-3.jsonl", "Claude Code", day("2025-03-11"), sofia());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->n_requests, 3);
    EXPECT_EQ(third->requests[1]["text"], "Reformule ces objectifs en une phrase");
    // An unclosed tag at the head is kept in the text and does not stop the line from counting as
    // a request.
    EXPECT_EQ(third->requests[2]["text"], "<ide_x> reste tel quel : compare les deux versions");
    EXPECT_EQ(third->all_text, "DEMANDES:\n\u2022 Prépare trois questions pour l'atelier de jeudi\n"
                               "\u2022 Reformule ces objectifs en une phrase\n"
                               "\u2022 <ide_x> reste tel quel : compare les deux versions\n\n"
                               "EXTRAIT DES REPONSES:\nC'est fait.\nVoici la phrase.");

    // A day whose only user line is the editor's notice has no request.
    std::string only = R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"<ide_opened_file>f</ide_opened_file>"}]},"timestamp":"2025-03-11T08:00:00Z"})";
    temp_dir dir;
    write_text(dir / "t.jsonl", only + "\n");
    // Once the notice is removed the text is empty, and an empty text is not a genuine request.
    EXPECT_FALSE(process_file(dir / "t.jsonl", "Claude Code", day("2025-03-11"), sofia()));
}

TEST(ReaderHelpers, CleaningRequests) {
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"<uploaded_files>\n<file>a.pdf</file>\n</uploaded_files>\nLis ce PDF", "[fichiers joints] Lis ce PDF"},
             {"A <uploaded_files>x</uploaded_files> B <uploaded_files>y</uploaded_files>", "A [fichiers joints] B [fichiers joints]"},
             {"ouvert <uploaded_files> sans fin", "ouvert sans fin"},
             {"<file_path>C:\\x</file_path> et <attachment_note>n</attachment_note>", "C:\\x et n"},
             {"<FILE>garde</FILE> <files>aussi</files>", "<FILE>garde</FILE> <files>aussi</files>"},
             {"  a\u00A0\u00A0b \n\t c ", "a b c"},
         })
        EXPECT_EQ(_clean_req_text(r.in), r.out) << r.in;
}

TEST(ReaderHelpers, TextOfAContent) {
    // Empty text is still a value, unlike the empty results below, which mean the content is not
    // readable as text.
    EXPECT_EQ(extract_text(json("")), "");
    // Text blocks are joined with a line break; a bare string or an image in the list is passed
    // over without one.
    EXPECT_EQ(extract_text(json::parse(R"([{"type":"text","text":"a"},"x",{"type":"image"},{"type":"text","text":"b"}])")), "a\nb");
    // A single tool result disqualifies the whole list, even beside a valid text block. A text
    // member that is not a string does the same.
    EXPECT_FALSE(extract_text(json::parse(R"([{"type":"text","text":"a"},{"type":"tool_result","content":"r"}])")));
    EXPECT_FALSE(extract_text(json::parse(R"([{"type":"text","text":5}])")));
    EXPECT_FALSE(extract_text(json::parse("{}")));
    EXPECT_FALSE(extract_text(json()));
}

TEST(ReaderHelpers, TeamSkills) {
    // The equipe namespace accepts whatever follows its colon. Otherwise the part after the last
    // colon must equal a known name in full, ignoring case, leading slashes and trailing spaces:
    // /x:y:livrable passes, /livrable:x and /briefing do not.
    for (const char* yes : {"/equipe:anything", "equipe:x", "/acme:BRIEF", "plan", "//Revue ", "/x:y:livrable"})
        EXPECT_TRUE(is_team_skill(yes)) << yes;
    for (const char* no : {"", "/", "/equipe", "/briefing", "/livrable:x", "other:plan2"})
        EXPECT_FALSE(is_team_skill(no)) << no;
    // The result is sorted and free of duplicates, whatever the order of the input.
    EXPECT_EQ(team_skills_of({"/recap", "/x", "/plan", "/recap"}), (std::vector<std::string>{"/plan", "/recap"}));
    EXPECT_TRUE(team_skills_of({}).empty());
}

// Reading several days in one pass gives what reading each day alone gives;
// the number of day summaries the files held.
std::size_t same_in_one_pass(const std::vector<std::filesystem::path>& files) {
    std::vector<common::civil_day> days;
    for (const char* d : {"2025-03-10", "2025-03-11", "2025-03-12", "2025-07-03", "2025-09-03", "2026-02-10",
                          "2026-02-11", "2026-02-12", "2026-04-18"})
        days.push_back(day(d));
    std::size_t summaries = 0;
    for (const auto& f : files) {
        // Holds one entry per requested day at the same index as days, empty where the file has
        // nothing for that day.
        auto together = process_file_days(f, "Claude Code", days, sofia());
        for (std::size_t k = 0; k < days.size(); ++k) {
            auto alone = process_file(f, "Claude Code", days[k], sofia());
            EXPECT_EQ(together[k].has_value(), alone.has_value()) << f << " " << common::format_day(days[k]);
            // Whether both exist is compared just above without stopping the test, so this guard
            // is what keeps the lines below from reading an empty result.
            if (!alone || !together[k]) continue;
            ++summaries;
            EXPECT_EQ(together[k]->all_text, alone->all_text);
            EXPECT_EQ(together[k]->requests, alone->requests);
            EXPECT_EQ(together[k]->duration_min, alone->duration_min);
            EXPECT_EQ(together[k]->tools, alone->tools);
        }
    }
    return summaries;
}

TEST(Reader, SeveralDaysInOnePass) {
    std::vector<std::filesystem::path> files = testing_support::jsonl_files(testing_support::real_shaped_dir());
    // Checked before the two fixtures are added, so a missing or nearly empty directory fails
    // here. The count of summaries below then proves that the comparison was not made on empty
    // days alone.
    ASSERT_GE(files.size(), 10u);
    files.push_back(site());
    files.push_back(fixtures_dir() / "transcripts/code/crlf-bom.jsonl");
    EXPECT_GE(same_in_one_pass(files), 10u);
}

TEST(Reader, SeveralDaysInOnePassOnRealTranscripts) {
    auto real = testing_support::real_transcripts_dir();
    // GTEST_SKIP returns from the test, so the directory is dereferenced below only when one is
    // present.
    if (!real) GTEST_SKIP() << testing_support::NO_REAL_TRANSCRIPTS;
    std::vector<std::filesystem::path> files = testing_support::jsonl_files(*real);
    ASSERT_GT(files.size(), 100u) << *real;
    // The count is not checked here, because which days these transcripts cover is not fixed; the
    // comparisons inside still report each mismatch.
    same_in_one_pass(files);
}

}  // namespace
}  // namespace tavelin::transcripts
