// The page that shows the person, in French, what Tavelin sent about them:
// envois\index.html in the install directory, made from the record of the
// calls (server/call_record.h) and, when asked from the tray, today's report
// as it would be sent now. One self-contained file: inline style, no
// script, nothing loaded from anywhere, every text escaped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_form.h"
#include "common/log.h"
#include "common/time.h"
#include "config/settings.h"
#include "server/call_record.h"

namespace tavelin::disclosure {

inline constexpr const char* PAGE_FILE = "index.html";

// A text as HTML shows it as text: "<", ">", "&" and both quotes escaped,
// line breaks (and the line and paragraph separators) kept as line breaks
// (the page shows its texts with their breaks), the other characters that no
// outside text shows as they are (common/text.h: control characters, and the
// format characters that could make a text read backwards or hide a part)
// shown as U+FFFD.
std::string html_text(std::string_view text);

// The page from the records of the calls (oldest first) and, when given, the
// payload of today's report not yet sent; `now` is when it is made. What
// could not be read of the record is said under the date of its file.
std::string sent_page(const config::settings& cfg, const std::vector<json>& records, const std::optional<json>& today,
                      const common::date_time& now,
                      const std::map<common::civil_day, server::unread_lines>& unread = {});

// Today's report as a run would send it at this moment: the same reading and
// assembly, without the evaluation and without any call to the server.
json today_payload(const config::settings& cfg);

// Makes envois\index.html from the records of the last 90 days, with
// today's section when `with_today`; returns its path. Record lines that
// could not be read are counted in one line of `log`. Throws, with the
// reason in French, when it cannot be written.
std::filesystem::path write_sent_page(const config::settings& cfg, bool with_today, const common::log_fn& log = {});

}  // namespace tavelin::disclosure
