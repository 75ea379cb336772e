/*
 * Text is decoded from UTF-8 into an array of code points, mapped one at a time through the
 * Unicode tables, and encoded again. Lower and title case share lower_at, which takes the whole
 * array and an index rather than a lone character, because a capital sigma can only be lowered by
 * looking at its neighbours. Input must be valid UTF-8, as next_cp requires.
 */
#include "common/text_case.h"

#include <algorithm>

#include "common/text.h"
#include "common/unicode_tables.h"

namespace tavelin::common {

namespace {

using namespace unicode;

bool is_cased(char32_t cp) { return in_ranges(k_cased, cp); }
bool is_case_ignorable(char32_t cp) { return in_ranges(k_case_ignorable, cp); }

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
    return out;
}

std::string encode(const std::u32string& s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

void append_mapping(std::u32string& out, const cp_mapping* m, char32_t cp) {
    // A null mapping means the code point has no entry and stays as it is. Otherwise it may become
    // up to three code points, zeros filling the unused places.
    if (!m) {
        out.push_back(cp);
        return;
    }
    for (char32_t c : m->to)
        if (c) out.push_back(c);
}

// Capital sigma lower-cases to the final form at the end of a word.
char32_t lower_sigma(const std::u32string& s, std::size_t i) {
    std::size_t j = i;
    char32_t c = 0;
    bool seen = false;
    // The final form needs a cased letter before the sigma and none after it, case-ignorable
    // characters being skipped both ways: the last sigma of ΟΔΟΣ becomes 0x3C2, the first of ΣΟΦΟΣ
    // 0x3C3.
    while (j > 0) {
        c = s[--j];
        if (!is_case_ignorable(c)) {
            seen = true;
            break;
        }
    }
    bool final_sigma = seen && is_cased(c);
    if (final_sigma) {
        for (j = i + 1; j < s.size(); ++j) {
            c = s[j];
            if (!is_case_ignorable(c)) break;
        }
        final_sigma = j == s.size() || !is_cased(c);
    }
    return final_sigma ? 0x3C2 : 0x3C3;
}

void lower_at(const std::u32string& s, std::size_t i, std::u32string& out) {
    char32_t cp = s[i];
    if (cp == 0x3A3) {
        out.push_back(lower_sigma(s, i));
        return;
    }
    append_mapping(out, find_mapping(k_lower, cp), cp);
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string to_lower(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::u32string in = decode(s), out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) lower_at(in, i, out);
    return encode(out);
}

std::string title_case(std::string_view s) {
    std::u32string in = decode(s), out;
    out.reserve(in.size());
    bool previous_is_cased = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (previous_is_cased)
            lower_at(in, i, out);
        else
            append_mapping(out, find_mapping(k_title, cp), cp);
        // The class is that of the source character, not of its mapping. In "l'été" the apostrophe
        // is not cased, so the result is "L'Été".
        previous_is_cased = is_cased(cp);
    }
    return encode(out);
}

}  // namespace tavelin::common
