#include "transcripts/prices.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/text_case.h"

namespace tavelin::transcripts {

namespace {

constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? k_max : r;
}

bool ends_with_digits(std::string_view s, std::size_t prefix_end, std::size_t count_min, std::size_t count_max) {
    std::size_t n = s.size() - prefix_end;
    if (n < count_min || n > count_max) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(prefix_end), s.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The length of the trailing mark that `name` ends with, or 0.
std::size_t trailing_mark(std::string_view name) {
    for (std::string_view mark : {"-1m", "-fast", "-latest"})
        if (name.size() >= mark.size() && name.substr(name.size() - mark.size()) == mark) return mark.size();
    if (name.size() >= 9 && name[name.size() - 9] == '-' && ends_with_digits(name, name.size() - 8, 8, 8)) return 9;
    std::size_t v = name.rfind("-v");
    if (v != std::string_view::npos && ends_with_digits(name, v + 2, 1, std::string_view::npos)) return name.size() - v;
    return 0;
}

}  // namespace

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    return __builtin_add_overflow(a, b, &r) ? k_max : r;
}

std::optional<std::string> normal_model_name(std::string_view model) {
    std::string lower = common::to_lower(model);
    std::size_t from = lower.find("claude-");
    if (from == std::string::npos) return std::nullopt;
    std::string name;
    for (std::size_t i = from; i < lower.size(); ++i) {
        char c = lower[i];
        bool in_run = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!in_run) break;
        name.push_back(c == '.' ? '-' : c);
    }
    while (std::size_t mark = trailing_mark(name)) name.resize(name.size() - mark);
    return name;
}

const model_price* find_price(std::string_view model) {
    auto name = normal_model_name(model);
    if (!name) return nullptr;
    for (std::size_t k = 0; k < PRICE_TABLE_SIZE; ++k)
        if (*name == PRICE_TABLE[k].name) return &PRICE_TABLE[k];
    return nullptr;
}

std::int64_t response_cost_nano(const model_price& price, const usage_figures& u) {
    std::int64_t prompt = sat_add(sat_add(u.input, u.cache_write), u.cache_read);
    const token_prices& p = price.prompt_above > 0 && prompt > price.prompt_above ? price.long_context : price.base;
    std::int64_t one_hour = std::min(u.cache_write_1h, u.cache_write);
    std::int64_t tokens = sat_mul(u.input, p.input);
    tokens = sat_add(tokens, sat_mul(u.output, p.output));
    tokens = sat_add(tokens, sat_mul(u.cache_write - one_hour, p.write_5m));
    tokens = sat_add(tokens, sat_mul(one_hour, p.write_1h));
    tokens = sat_add(tokens, sat_mul(u.cache_read, p.read));
    if (u.fast) tokens = sat_mul(tokens, 2);
    return sat_add(tokens, sat_mul(u.web_search, WEB_SEARCH_NANO));
}

double nano_to_dollars(std::int64_t nano) {
    std::int64_t micro = sat_add(nano, 500) / 1000;
    return static_cast<double>(micro) / 1e6;
}

std::string nano_to_cents_text(std::int64_t nano) {
    std::int64_t micro = sat_add(nano, 500) / 1000;
    std::int64_t cents = sat_add(micro, 5000) / 10000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld,%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
    return buf;
}

}  // namespace tavelin::transcripts
