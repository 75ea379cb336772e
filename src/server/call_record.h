// The record of every call of a server function, kept on the PC so that the
// person can see exactly what was sent about them: one line of JSON per call
// in envois\YYYY-MM-DD.jsonl of the install directory (the machine's local
// date of the call), kept 90 days. A push's files are recorded by path, size
// and fingerprint, never by their content.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "common/time.h"

namespace tavelin::server {

inline constexpr const char* SENT_DIR = "envois";
inline constexpr int SENT_KEEP_DAYS = 90;

// The results a record says: the server took what it was sent, refused it, or
// the call failed ("echec : " and the caller's reason).
inline constexpr const char* RESULT_ACCEPTED = "accepte";
inline constexpr const char* RESULT_REFUSED = "refuse";
std::string failure_result(const std::string& reason);

std::filesystem::path sent_dir();

// One record: {"le", "fonction", "jour", "resultat", "contenu"}. `day` empty
// gives a null "jour".
json call_record(const common::date_time& at, const std::string& function, const std::string& day,
                 const std::string& result, const json& content);

// Appends the record to the file of its date and flushes it. When it cannot,
// logs "  [envois] journal non écrit : {reason}" and goes on: nothing else
// depends on it.
void append_call_record(const json& record, const common::log_fn& log);

// A record line longer than this is not read: its size alone is told.
inline constexpr std::size_t MAX_RECORD_LINE_BYTES = 1000000;

// What could not be read of the file of one day: its lines that are no
// record (garbage, invalid UTF-8, the torn end of a file cut by a power
// failure; a file that cannot be read at all counts as one), and the sizes of
// the lines too long to be read.
struct unread_lines {
    std::size_t unreadable = 0;
    std::vector<std::size_t> too_large;
};

struct call_records {
    std::vector<json> records;
    std::map<common::civil_day, unread_lines> unread;  // by the date of the file
};

// The record lines of the files of the last SENT_KEEP_DAYS days before
// `today` (and of `today`), oldest file first, in file order, and what could
// not be read of them.
call_records read_call_record_files(common::civil_day today);
// The records alone.
std::vector<json> read_call_records(common::civil_day today);

// Removes the files of days older than SENT_KEEP_DAYS before `today`;
// returns how many.
int prune_call_records(common::civil_day today);

}  // namespace tavelin::server
