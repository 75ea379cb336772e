#include "transcripts/line_source.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/files.h"

namespace tavelin::transcripts {

namespace {

constexpr std::size_t k_first_buffer = 1 << 20;
constexpr std::size_t k_slack = 16;  // the parser reads ahead in 16-byte blocks

}  // namespace

day_prefilter::day_prefilter(const std::vector<common::civil_day>& days)
    : escape_searcher_(escape_.begin(), escape_.end()) {
    for (const auto& day : days) {
        for (int delta = -2; delta <= 2; ++delta) {
            std::string d = common::format_day(common::add_days(day, delta));  // YYYY-MM-DD
            std::string extended = d.substr(0, 8), basic = d.substr(0, 4) + d.substr(5, 2), dd = d.substr(8, 2);
            for (const std::string& text : {extended, basic}) {
                auto it = std::find_if(prefixes_.begin(), prefixes_.end(), [&](const prefix& p) { return p.text == text; });
                if (it == prefixes_.end()) it = prefixes_.insert(prefixes_.end(), prefix{text, {}});
                if (std::find(it->day_digits.begin(), it->day_digits.end(), dd) == it->day_digits.end())
                    it->day_digits.push_back(dd);
            }
        }
    }
    searchers_.reserve(prefixes_.size());
    for (const auto& p : prefixes_) searchers_.emplace_back(p.text.begin(), p.text.end());
}

bool day_prefilter::escaped_date_text(std::string_view line) const {
    // A date written with escaped digits or dashes, which no producer does but
    // which a JSON reader would accept.
    auto pos = line.begin();
    while (true) {
        auto hit = std::search(pos, line.end(), escape_searcher_);
        if (hit == line.end()) return false;
        std::size_t at = static_cast<std::size_t>(hit - line.begin());
        if (at + 5 < line.size()) {
            char a = line[at + 4], b = line[at + 5];
            if ((a == '3' && b >= '0' && b <= '9') || (a == '2' && (b == 'd' || b == 'D'))) return true;
        }
        pos = hit + 1;
    }
}

bool day_prefilter::may_match(std::string_view line) const {
    for (std::size_t k = 0; k < prefixes_.size(); ++k) {
        const prefix& p = prefixes_[k];
        auto pos = line.begin();
        while (true) {
            auto hit = std::search(pos, line.end(), searchers_[k]);
            if (hit == line.end()) break;
            std::size_t at = static_cast<std::size_t>(hit - line.begin()) + p.text.size();
            if (at + 2 <= line.size()) {
                std::string_view dd = line.substr(at, 2);
                for (const auto& want : p.day_digits)
                    if (dd == want) return true;
            }
            pos = hit + 1;
        }
    }
    return escaped_date_text(line);
}

line_source::line_source(const std::filesystem::path& path, const std::vector<common::civil_day>& days)
    : file_(platform::open_for_reading(path)), buf_(k_first_buffer + k_slack), filter_(days) {}

line_source::~line_source() {
    if (file_) std::fclose(file_);
}

bool line_source::fill() {
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buf_.size() - k_slack - end_ < buf_.size() / 4) buf_.resize((buf_.size() - k_slack) * 2 + k_slack);
    std::size_t room = buf_.size() - k_slack - end_;
    std::size_t got = std::fread(buf_.data() + end_, 1, room, file_);
    end_ += got;
    if (got < room) {
        if (std::ferror(file_)) error_ = true;
        eof_ = true;
    }
    return got > 0;
}

// The next line, without its line end ("\n", "\r\n" or "\r").
bool line_source::raw_line(std::size_t& start, std::size_t& length) {
    std::size_t scanned = begin_;
    while (true) {
        char* base = buf_.data();
        auto* nl = static_cast<char*>(std::memchr(base + scanned, '\n', end_ - scanned));
        std::size_t stop = nl ? static_cast<std::size_t>(nl - base) : end_;
        auto* cr = static_cast<char*>(std::memchr(base + begin_, '\r', stop - begin_));
        if (cr) {
            std::size_t c = static_cast<std::size_t>(cr - base);
            if (c + 1 < end_ || eof_) {
                start = begin_;
                length = c - begin_;
                begin_ = c + 1 + (c + 1 < end_ && base[c + 1] == '\n' ? 1 : 0);
                return true;
            }
        } else if (nl) {
            start = begin_;
            length = stop - begin_;
            begin_ = stop + 1;
            return true;
        }
        if (eof_) {
            if (begin_ == end_) return false;
            start = begin_;
            length = end_ - begin_;
            begin_ = end_;
            return true;
        }
        scanned = end_ - begin_;  // offsets move to 0 when the buffer is compacted
        if (!fill() && !eof_) return false;
        scanned = std::min(scanned, end_);
        if (error_) return false;
    }
}

line_source::status line_source::next(bool every_line, line_fields& out) {
    std::size_t start, length;
    if (!raw_line(start, length)) return error_ ? status::failed : status::end;
    std::string_view raw(buf_.data() + start, length);
    if (!every_line && !filter_.may_match(raw)) return status::skipped;

    const char* text = raw.data();
    std::size_t size = raw.size();
    if (!common::is_valid_utf8(raw)) {
        scratch_ = common::replace_invalid_utf8(raw);
        text = scratch_.data();
        size = scratch_.size();
    }
    std::string_view trimmed = common::trim(std::string_view(text, size));
    if (trimmed.empty()) return status::skipped;

    // The parser wants a NUL after the line and 16 readable bytes.
    std::string_view parse_text;
    if (text == buf_.data() + start && trimmed.data() + trimmed.size() + k_slack <= buf_.data() + buf_.size()) {
        char saved = *(buf_.data() + (trimmed.data() - buf_.data()) + trimmed.size());
        char* terminator = buf_.data() + (trimmed.data() - buf_.data()) + trimmed.size();
        *terminator = '\0';
        bool fallback = false;
        parse_outcome r = extract_fields_fast(trimmed.data(), out, fallback);
        *terminator = saved;
        if (fallback) r = extract_fields_document(trimmed, out);
        return r == parse_outcome::ok ? status::line : status::skipped;
    }
    std::string copy(trimmed);
    copy.append(k_slack, '\0');
    bool fallback = false;
    parse_outcome r = extract_fields_fast(copy.c_str(), out, fallback);
    if (fallback) r = extract_fields_document(trimmed, out);
    return r == parse_outcome::ok ? status::line : status::skipped;
}

}  // namespace tavelin::transcripts
