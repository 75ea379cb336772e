// The Unicode tables the text helpers look code points up in (generated into
// unicode_tables.inc by tools/gen_unicode_tables.py): white space for
// text.cpp, the case mappings and classes for text_case.cpp. Each table has
// internal linkage, so a file holds only the ones it uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace tavelin::common::unicode {

struct cp_range {
    char32_t first;
    char32_t last;
};
struct cp_mapping {
    char32_t cp;
    char32_t to[3];
};

#include "common/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const cp_range (&table)[N], char32_t cp) {
    auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                               [](char32_t c, const cp_range& r) { return c < r.first; });
    return it != std::begin(table) && cp <= (it - 1)->last;
}

template <std::size_t N>
const cp_mapping* find_mapping(const cp_mapping (&table)[N], char32_t cp) {
    auto it = std::lower_bound(std::begin(table), std::end(table), cp,
                               [](const cp_mapping& m, char32_t c) { return m.cp < c; });
    return (it != std::end(table) && it->cp == cp) ? it : nullptr;
}

}  // namespace tavelin::common::unicode
