#include "transcripts/line_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/text.h"
#include "platform/memory.h"
#include "transcripts/byte_scan.h"

namespace tavelin::transcripts {

namespace {

constexpr std::size_t k_first_buffer = 1 << 20;
constexpr std::size_t k_slack = 16;  // the parser reads ahead in 16-byte blocks
// Each read brings this much at most: what was read is parsed while the cache
// still holds it, and a buffer grown for a long line is touched only as far
// as the line goes.
constexpr std::size_t k_read_size = 256 << 10;

// The buffer passes from one file to the next: a run reads thousands of
// files, and a fresh megabyte for each costs more than reading a small file
// (three times the whole read, measured under Wine).
thread_local line_source::buffer_ptr spare;

line_source::buffer_ptr allocate(std::size_t size) {
    line_source::buffer_ptr p(static_cast<char*>(std::malloc(size)));
    if (!p) throw std::bad_alloc();
    return p;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

day_prefilter::day_prefilter(const std::vector<common::civil_day>& days) {
    for (const auto& day : days) {
        for (int delta = -2; delta <= 2; ++delta) {
            std::string d = common::format_day(common::add_days(day, delta));  // YYYY-MM-DD
            std::string year = d.substr(0, 4);
            if (std::find(years_.begin(), years_.end(), year) == years_.end()) years_.push_back(year);
            dates_.push_back(static_cast<std::uint32_t>(std::stoul(year + d.substr(5, 2) + d.substr(8, 2))));
        }
    }
    std::sort(dates_.begin(), dates_.end());
    for (const auto& y : years_) year_values_.push_back(static_cast<std::uint32_t>(std::stoul(y)));
}

namespace {

bool two_digits(const char* p, std::uint32_t& v) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    v = static_cast<std::uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
    return true;
}

}  // namespace

bool day_prefilter::date_at(std::string_view line, std::size_t at, std::uint32_t year) const {
    // "YYYY-MM-DD" or "YYYYMMDD" from the year at `at`.
    const char* p = line.data() + at + 4;
    std::size_t left = line.size() - at - 4;
    std::uint32_t m, d;
    bool found = false;
    if (left >= 6 && p[0] == '-' && p[3] == '-' && two_digits(p + 1, m) && two_digits(p + 4, d)) found = true;
    else if (left >= 4 && two_digits(p, m) && two_digits(p + 2, d)) found = true;
    return found && std::binary_search(dates_.begin(), dates_.end(), year * 10000 + m * 100 + d);
}

bool day_prefilter::spells_a_date(std::string_view line) const {
    const char* end = line.data() + line.size();
    for (std::size_t k = 0; k < years_.size(); ++k) {
        for (const char* hit = find_word4(line.data(), end, years_[k].data()); hit != end;
             hit = find_word4(hit + 1, end, years_[k].data()))
            if (date_at(line, static_cast<std::size_t>(hit - line.data()), year_values_[k])) return true;
    }
    return false;
}

bool day_prefilter::escaped_date_text(std::string_view line) const {
    // A date written with escaped digits or dashes, which no producer does but
    // which a JSON reader would accept.
    const char* end = line.data() + line.size();
    for (const char* p = find_byte(line.data(), end, '\\'); p != end; p = find_byte(p + 1, end, '\\')) {
        if (end - p < 6) break;
        if (p[1] == '\\') {
            ++p;  // an escaped backslash
            continue;
        }
        if (p[1] == 'u' && p[2] == '0' && p[3] == '0' &&
            ((p[4] == '3' && p[5] >= '0' && p[5] <= '9') || (p[4] == '2' && (p[5] == 'd' || p[5] == 'D'))))
            return true;
    }
    return false;
}

bool day_prefilter::may_match(std::string_view line) const {
    // The timestamp usually closes the line: look at the end first.
    constexpr std::size_t tail = 160;
    if (line.size() > tail && spells_a_date(line.substr(line.size() - tail))) return true;
    return spells_a_date(line) || escaped_date_text(line);
}

line_source::line_source(const std::filesystem::path& path, const std::vector<common::civil_day>& days)
    : file_(platform::open_for_reading(path)), filter_(days) {
    // The buffer grows to the longest line when needed.
    capacity_ = k_first_buffer;
    buf_ = spare ? std::move(spare) : allocate(capacity_ + k_slack);
}

line_source::~line_source() {
    // A buffer grown for a long line goes with its file: the next files
    // would fill all of it.
    if (buf_ && capacity_ == k_first_buffer && !spare) spare = std::move(buf_);
}

bool line_source::fill() {
    if (eof_) return false;
    // The unfinished line goes back to the start only when the next read
    // would pass the first buffer's size: moving it before every read copied
    // a good part of a file of long lines once more, and reading on into a
    // buffer grown for a long line would touch all of it.
    if (begin_ > 0 && end_ + k_read_size > k_first_buffer) {
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < k_read_size) {
        // A long line.
        std::size_t bigger = capacity_ * 2;
        char* grown = static_cast<char*>(platform::grow_block(buf_.get(), end_, bigger + k_slack));
        if (!grown) throw std::bad_alloc();
        (void)buf_.release();
        buf_.reset(grown);
        capacity_ = bigger;
    }
    std::size_t room = std::min(capacity_ - end_, k_read_size);
    std::size_t got = std::fread(buf_.get() + end_, 1, room, file_.get());
    end_ += got;
    if (got < room) {
        if (std::ferror(file_.get())) error_ = true;
        eof_ = true;
    }
    return got > 0;
}

// The next line, without its line end ("\n", "\r\n" or "\r").
bool line_source::raw_line(std::size_t& start, std::size_t& length) {
    std::size_t scanned = 0;  // bytes after begin_ already known to hold no line end
    while (true) {
        char* base = buf_.get();
        const char* found = find_line_end(base + begin_ + scanned, base + end_);
        std::size_t at = static_cast<std::size_t>(found - base);
        // A CR as the last byte read may be the first half of a CR LF.
        if (at < end_ && (base[at] == '\n' || at + 1 < end_ || eof_)) {
            start = begin_;
            length = at - begin_;
            begin_ = at + 1 + (base[at] == '\r' && at + 1 < end_ && base[at + 1] == '\n' ? 1 : 0);
            return true;
        }
        if (eof_) {
            if (begin_ == end_) return false;
            start = begin_;
            length = end_ - begin_;
            begin_ = end_;
            return true;
        }
        scanned = std::min(at, end_) - begin_;  // the buffer may be compacted by fill()
        fill();
        if (error_) return false;
    }
}

line_source::status line_source::parse(std::string_view line, line_fields& out) {
    // The scanner wants a NUL after the line; the byte there is a line end,
    // trimmed white space or slack, and is put back afterwards.
    char* end = const_cast<char*>(line.data() + line.size());
    char saved = *end;
    *end = '\0';
    bool fallback = false;
    parse_outcome r = extract_fields_fast(line, out, fallback);
    *end = saved;
    if (fallback) r = extract_fields_document(line, out);
    return r == parse_outcome::ok ? status::line : status::skipped;
}

line_source::status line_source::next(bool every_line, line_fields& out) {
    std::size_t start, length;
    if (!raw_line(start, length)) return error_ ? status::failed : status::end;
    std::string_view raw(buf_.get() + start, length);
    if (!every_line) {
        // Within a run of lines of the wanted days (most of a file, on its
        // busiest day) the filter only costs: it rests a while.
        if (filter_rest_ > 0) {
            --filter_rest_;
        } else if (!filter_.may_match(raw)) {
            passed_in_a_row_ = 0;
            return status::skipped;
        } else if (++passed_in_a_row_ == 32) {
            passed_in_a_row_ = 0;
            filter_rest_ = 256;
        }
    }
    // Invalid UTF-8 reads as U+FFFD; the scanner sees to it in the texts it
    // keeps. Only where a line's ends are not ASCII (never the case for a JSON
    // object) must white space be looked for in the repaired text.
    std::string_view trimmed = trim_ascii(raw);
    if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) >= 0x80 ||
                             static_cast<unsigned char>(trimmed.back()) >= 0x80)) {
        if (!common::is_valid_utf8(raw)) {
            fixed_ = common::replace_invalid_utf8(raw);
            std::size_t size = fixed_.size();
            fixed_.append(k_slack + 1, '\0');
            raw = std::string_view(fixed_.data(), size);
        }
        trimmed = common::trim(raw);
    }
    if (trimmed.empty()) return status::skipped;
    return parse(trimmed, out);
}

}  // namespace tavelin::transcripts
