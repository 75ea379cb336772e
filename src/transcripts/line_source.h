// The lines of one transcript file, read in large blocks, each taken out into
// line_fields. Once the caller no longer needs every line, lines that cannot
// hold a timestamp on one of the wanted days are passed over unparsed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/time.h"
#include "platform/files.h"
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
    bool spells_a_date(std::string_view line) const;
    bool date_at(std::string_view line, std::size_t at, std::uint32_t year) const;
    bool escaped_date_text(std::string_view line) const;

    std::vector<std::string> years_;  // "YYYY"
    std::vector<std::uint32_t> year_values_;
    std::vector<std::uint32_t> dates_;      // YYYYMMDD, sorted
};

class line_source {
public:
    enum class status { line, skipped, end, failed };
    struct free_buffer {
        void operator()(char* p) const { std::free(p); }
    };
    using buffer_ptr = std::unique_ptr<char, free_buffer>;  // from malloc, so that it can grow by realloc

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
    status parse(std::string_view line, line_fields& out);

    platform::file_ptr file_;
    buffer_ptr buf_;
    std::size_t capacity_ = 0;  // usable bytes, besides the parser's slack
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false, error_ = false;
    day_prefilter filter_;
    int passed_in_a_row_ = 0;  // lines the filter let through, in a row
    int filter_rest_ = 0;      // lines still to take without the filter
    std::string fixed_;  // a line with its invalid UTF-8 replaced
};

}  // namespace tavelin::transcripts
