/*
 * Keeps the backend's data in one SQLite file: reports, heartbeats, settings, challenges and
 * pushed files. Each operation prepares a short-lived statement, binds its values and steps
 * through the rows, which become JSON or plain values. After construction, the methods that use
 * the connection hold mutex_ until they return, and none calls another that locks it. Writes that
 * must stay together run between BEGIN and COMMIT and are rolled back on an exception.
 */
#include "store.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "common/text.h"

namespace tavelin::devbackend {

namespace {

// One prepared statement; values are bound, never spliced into the text.
class statement {
public:
    // A failed prepare leaves stmt_ null, so nothing has to be released when the constructor
    // throws and the destructor does not run.
    statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite : ") + sqlite3_errmsg(db));
    }
    ~statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same SQLite statement twice.
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Parameters count from 1, while the columns read by text and integer count from 0.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument need not outlive the call.
    // Returning the statement allows calls to be chained up to run.
    statement& bind(int i, const std::string& text) {
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    statement& bind(int i, long long n) {
        sqlite3_bind_int64(stmt_, i, n);
        return *this;
    }
    statement& bind_blob(int i, const std::string& bytes) {
        sqlite3_bind_blob(stmt_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while rows come.
    bool step() {
        // Errors throw instead of ending the loop, so a caller never takes a failed read for the
        // end of the rows.
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("SQLite : ") + sqlite3_errmsg(db_));
    }
    // For statements whose rows do not matter; stepping to the end makes the write complete.
    void run() {
        while (step()) {
        }
    }
    std::string text(int col) {
        // The text is fetched before its byte count, because sqlite3_column_text may convert the
        // value and so change the length. NULL reads as an empty string; is_null tells the two
        // apart.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    long long integer(int col) { return sqlite3_column_int64(stmt_, col); }
    bool is_null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    // Borrowed from the store and used only for error messages; the statement must be finalized
    // before the store closes the connection.
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs one or several statements without parameters. The message is allocated by SQLite, so it is
// copied before being freed, and only then thrown.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "erreur inconnue";
        sqlite3_free(error);
        throw std::runtime_error("SQLite : " + message);
    }
}

// Run at each opening, which IF NOT EXISTS makes harmless to existing data. files holds the
// current version of each path, pushes keeps the whole history, and both refer by sha to blobs,
// where equal contents are stored once. The primary key of reports allows one report per person
// and day.
const char* const SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS reports (
  collaborator TEXT NOT NULL, report_date TEXT NOT NULL, payload TEXT NOT NULL, received_at TEXT NOT NULL,
  PRIMARY KEY (collaborator, report_date));
CREATE TABLE IF NOT EXISTS heartbeats (
  id INTEGER PRIMARY KEY AUTOINCREMENT, collaborator TEXT, machine TEXT, app_version TEXT,
  last_run_status TEXT, last_report_date TEXT, payload TEXT NOT NULL, received_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS challenges (
  client TEXT NOT NULL, number INTEGER NOT NULL, title TEXT NOT NULL, instructions TEXT NOT NULL,
  PRIMARY KEY (client, number));
CREATE TABLE IF NOT EXISTS blobs (sha TEXT PRIMARY KEY, content BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS files (
  collaborator TEXT NOT NULL, client TEXT NOT NULL, challenge INTEGER NOT NULL, path TEXT NOT NULL,
  sha TEXT NOT NULL, pushed_at TEXT NOT NULL, PRIMARY KEY (collaborator, client, challenge, path));
CREATE TABLE IF NOT EXISTS pushes (
  id INTEGER PRIMARY KEY AUTOINCREMENT, collaborator TEXT NOT NULL, client TEXT NOT NULL,
  challenge INTEGER NOT NULL, path TEXT NOT NULL, sha TEXT NOT NULL, pushed_at TEXT NOT NULL);
)sql";

const char* const FIRST_INSTRUCTIONS =
    "# Challenge 1 — prise en main\n"
    "\n"
    "Travaillez dans votre dossier (celui qui porte votre prénom) : tout ce qui s'y trouve\n"
    "à la fin de la journée est déposé automatiquement, sauf les secrets et les fichiers de build.\n";

// Text that does not parse is returned as a JSON string, so one bad row does not fail a whole
// listing.
json parse_stored(const std::string& text) {
    auto value = common::parse_json(text, false);
    return value ? *value : json(text);
}

}  // namespace

// "Demo", 1 and "Moi" give "Demo/challenge-1/Moi".
std::string target_name(const std::string& client, long long challenge, const std::string& collaborator) {
    return client + "/challenge-" + std::to_string(challenge) + "/" + collaborator;
}

// The fixed width matters: pushes_on compares the first ten characters with a day. gmtime_r fills
// a local struct, where gmtime would share one between threads.
std::string utc_now() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

store::store(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. It gives the message first and is
        // then closed here, since the destructor does not run for a constructor that throws.
        std::string message = db_ ? sqlite3_errmsg(db_) : "ouverture impossible";
        sqlite3_close(db_);
        throw std::runtime_error("base " + file.string() + " : " + message);
    }
    // Waits up to 5 seconds for a lock held by another connection before failing; set first, so
    // that the statements below profit from it.
    sqlite3_busy_timeout(db_, 5000);
    exec(db_, "PRAGMA journal_mode=WAL;");
    exec(db_, SCHEMA);
    // The demo challenge is inserted only into an empty table, so a list set through
    // set_challenges is kept at the next opening, while an emptied one gets the demo again.
    statement count(db_, "SELECT COUNT(*) FROM challenges");
    if (count.step() && count.integer(0) == 0)
        statement(db_, "INSERT INTO challenges (client, number, title, instructions) VALUES (?, ?, ?, ?)")
            .bind(1, std::string("Demo"))
            .bind(2, 1LL)
            .bind(3, std::string("Prise en main"))
            .bind(4, std::string(FIRST_INSTRUCTIONS))
            .run();
}

store::~store() { sqlite3_close(db_); }

// Replaces an earlier report of the same person and day, along with its reception time.
void store::put_report(const std::string& collaborator, const std::string& day, const json& payload) {
    std::lock_guard lock(mutex_);
    statement(db_, "INSERT OR REPLACE INTO reports (collaborator, report_date, payload, received_at) VALUES (?, ?, ?, ?)")
        .bind(1, collaborator)
        .bind(2, day)
        .bind(3, common::dump_line(payload, false))
        .bind(4, utc_now())
        .run();
}

// An empty collaborator selects everyone. The name is bound twice because the query tests it in
// two places.
json store::reports(const std::string& collaborator) {
    std::lock_guard lock(mutex_);
    statement q(db_,
                "SELECT collaborator, report_date, received_at, payload FROM reports "
                "WHERE ? = '' OR collaborator = ? ORDER BY report_date DESC, collaborator");
    q.bind(1, collaborator).bind(2, collaborator);
    json out = json::array();
    while (q.step())
        out.push_back({{"collaborator", q.text(0)},
                       {"report_date", q.text(1)},
                       {"received_at", q.text(2)},
                       {"payload", parse_stored(q.text(3))}});
    return out;
}

// Newest day first, at most limit rows. The figures are read from the stored payload, not from
// columns of their own.
json store::recorded_days(const std::string& collaborator, long long limit) {
    std::lock_guard lock(mutex_);
    statement q(db_,
                "SELECT report_date, payload FROM reports WHERE collaborator = ? "
                "ORDER BY report_date DESC LIMIT ?");
    q.bind(1, collaborator).bind(2, limit);
    json out = json::array();
    while (q.step()) {
        json payload = parse_stored(q.text(1));
        out.push_back({{"report_date", q.text(0)},
                       {"active_minutes", common::member(payload, "active_minutes")},
                       {"aligned_minutes", common::member(payload, "aligned_minutes")},
                       {"n_tasks", common::member(payload, "n_tasks")}});
    }
    return out;
}

void store::add_heartbeat(const json& payload) {
    // Absent or null members become empty text and other values go through as_text, so an
    // incomplete heartbeat is still recorded. The full payload is kept beside these columns.
    auto text = [&](const char* key) {
        const json& v = common::member(payload, key);
        return v.is_null() ? std::string() : common::as_text(v);
    };
    std::lock_guard lock(mutex_);
    statement(db_,
              "INSERT INTO heartbeats (collaborator, machine, app_version, last_run_status, last_report_date, "
              "payload, received_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, text("collaborator"))
        .bind(2, text("machine"))
        .bind(3, text("app_version"))
        .bind(4, text("last_run_status"))
        .bind(5, text("last_report_date"))
        .bind(6, common::dump_line(payload, false))
        .bind(7, utc_now())
        .run();
}

json store::heartbeats() {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT received_at, payload FROM heartbeats ORDER BY id");
    json out = json::array();
    while (q.step()) out.push_back({{"received_at", q.text(0)}, {"payload", parse_stored(q.text(1))}});
    return out;
}

// nullopt means that the key was never set, which differs from a value stored as empty text.
std::optional<std::string> store::setting(const std::string& key) {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT value FROM settings WHERE key = ?");
    q.bind(1, key);
    if (q.step()) return q.text(0);
    return std::nullopt;
}

void store::set_setting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    statement(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)").bind(1, key).bind(2, value).run();
}

json store::challenges() {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT client, number, title, instructions FROM challenges ORDER BY client, number");
    json out = json::array();
    while (q.step())
        out.push_back({{"client", q.text(0)},
                       {"challenge", q.integer(1)},
                       {"title", q.text(2)},
                       {"instructions", q.text(3)}});
    return out;
}

// Replaces the whole list in one transaction. An entry without "client" or "challenge", or with
// the wrong type, makes at or get throw, and the rollback brings the previous list back. Title and
// instructions may be absent and default to empty text; of two entries with the same client and
// number, the last wins.
void store::set_challenges(const json& list) {
    std::lock_guard lock(mutex_);
    exec(db_, "BEGIN");
    try {
        exec(db_, "DELETE FROM challenges");
        for (const json& c : list)
            statement(db_, "INSERT OR REPLACE INTO challenges (client, number, title, instructions) VALUES (?, ?, ?, ?)")
                .bind(1, c.at("client").get<std::string>())
                .bind(2, c.at("challenge").get<long long>())
                .bind(3, c.value("title", std::string()))
                .bind(4, c.value("instructions", std::string()))
                .run();
        exec(db_, "COMMIT");
    } catch (...) {
        exec(db_, "ROLLBACK");
        throw;
    }
}

// The current fingerprint of each path, for one person and one challenge; earlier versions appear
// only in pushes.
std::map<std::string, std::string> store::existing_files(const std::string& collaborator, const std::string& client,
                                                         long long challenge) {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT path, sha FROM files WHERE collaborator = ? AND client = ? AND challenge = ?");
    q.bind(1, collaborator).bind(2, client).bind(3, challenge);
    std::map<std::string, std::string> out;
    while (q.step()) out[q.text(0)] = q.text(1);
    return out;
}

void store::put_file(const std::string& collaborator, const std::string& client, long long challenge,
                     const std::string& path, const std::string& sha, const std::string& content) {
    // Taken once, so that the files and pushes rows carry the same time.
    std::string now = utc_now();
    std::lock_guard lock(mutex_);
    exec(db_, "BEGIN");
    try {
        // A known sha means that the content is already held, so the insert is skipped. The caller
        // must pass the fingerprint of exactly these bytes.
        statement(db_, "INSERT OR IGNORE INTO blobs (sha, content) VALUES (?, ?)").bind(1, sha).bind_blob(2, content).run();
        statement(db_,
                  "INSERT OR REPLACE INTO files (collaborator, client, challenge, path, sha, pushed_at) "
                  "VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, collaborator)
            .bind(2, client)
            .bind(3, challenge)
            .bind(4, path)
            .bind(5, sha)
            .bind(6, now)
            .run();
        // Appended even when the content is unchanged, so a file pushed twice has two rows here
        // and one in files.
        statement(db_,
                  "INSERT INTO pushes (collaborator, client, challenge, path, sha, pushed_at) VALUES (?, ?, ?, ?, ?, ?)")
            .bind(1, collaborator)
            .bind(2, client)
            .bind(3, challenge)
            .bind(4, path)
            .bind(5, sha)
            .bind(6, now)
            .run();
        exec(db_, "COMMIT");
    } catch (...) {
        // Without it the shared connection would stay inside the transaction and the next BEGIN
        // would fail.
        exec(db_, "ROLLBACK");
        throw;
    }
}

// The day is compared in UTC, as pushed_at is: a push at 00:30 in a zone one hour ahead belongs to
// the day before.
json store::pushes_on(const std::string& collaborator, const std::string& day) {
    std::lock_guard lock(mutex_);
    statement q(db_,
                "SELECT client, challenge, path, sha, pushed_at FROM pushes "
                "WHERE collaborator = ? AND substr(pushed_at, 1, 10) = ? ORDER BY id");
    q.bind(1, collaborator).bind(2, day);
    json out = json::array();
    while (q.step())
        out.push_back({{"path", q.text(2)},
                       {"target", target_name(q.text(0), q.integer(1), collaborator)},
                       {"sha", q.text(3)},
                       {"time", q.text(4)}});
    return out;
}

json store::pushes() {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT collaborator, client, challenge, path, sha, pushed_at FROM pushes ORDER BY id");
    json out = json::array();
    while (q.step())
        out.push_back({{"collaborator", q.text(0)},
                       {"target", target_name(q.text(1), q.integer(2), q.text(0))},
                       {"path", q.text(3)},
                       {"sha", q.text(4)},
                       {"time", q.text(5)}});
    return out;
}

// The highest id marks the latest push; times have a resolution of one second and could tie.
std::optional<std::string> store::last_target(const std::string& collaborator) {
    std::lock_guard lock(mutex_);
    statement q(db_, "SELECT client, challenge FROM pushes WHERE collaborator = ? ORDER BY id DESC LIMIT 1");
    q.bind(1, collaborator);
    if (q.step()) return target_name(q.text(0), q.integer(1), collaborator);
    return std::nullopt;
}

// Empties what clients sent but keeps the challenges and the other settings, such as
// objective_minutes.
void store::clear() {
    std::lock_guard lock(mutex_);
    // The published manifest goes too: /version.json answers the build's own version again.
    exec(db_, "DELETE FROM reports; DELETE FROM heartbeats; DELETE FROM blobs; DELETE FROM files; DELETE FROM pushes; "
              "DELETE FROM settings WHERE key = 'manifest';");
}

}  // namespace tavelin::devbackend
