// The lines of one transcript file, read in large blocks, each taken out into
// line_fields. Once the caller no longer needs every line, lines that cannot
// hold a timestamp on one of the wanted days are passed over unparsed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "transcripts/line_fields.h"

namespace tavelin::transcripts {

// Whether a line may hold a date-time whose day, once brought to any zone, is
// one of the wanted days: it must spell one of the dates two days around them
// (in the extended or basic form), or write digits or dashes as escapes.
class day_prefilter {
public:
    explicit day_prefilter(const std::vector<common::civil_day>& days);
    bool may_match(std::string_view line) const;

private:
    using searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;
    struct prefix {
        std::string text;  // "YYYY-MM-" or "YYYYMM"
        std::vector<std::string> day_digits;
    };
    bool escaped_date_text(std::string_view line) const;

    std::vector<prefix> prefixes_;
    std::vector<searcher> searchers_;  // one per prefix, over the texts above
    std::string escape_ = "\\u00";
    searcher escape_searcher_;
};

class line_source {
public:
    enum class status { line, skipped, end, failed };

    line_source(const std::filesystem::path& path, const std::vector<common::civil_day>& days);
    ~line_source();
    line_source(const line_source&) = delete;
    line_source& operator=(const line_source&) = delete;

    bool ok() const { return file_ != nullptr; }
    // The next line's fields; `every_line` asks for lines the filter would pass over.
    status next(bool every_line, line_fields& out);

private:
    bool fill();
    bool raw_line(std::size_t& start, std::size_t& length);

    std::FILE* file_ = nullptr;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false, error_ = false;
    day_prefilter filter_;
    std::string scratch_;
};

}  // namespace tavelin::transcripts
