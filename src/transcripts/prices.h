// What a model's calls cost at the public API price: the table lives in
// price_table.cpp (data only, updated with each release), the arithmetic here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transcripts/line_fields.h"

namespace tavelin::transcripts {

// Prices in thousandths of a US dollar per million tokens, so that tokens
// times a price is a count of 10^-9 dollars.
struct token_prices {
    std::int64_t input, output, write_5m, write_1h, read;
};

// Beyond `prompt_above` tokens of prompt (input, cache writes and cache
// reads), a model may take other prices; 0 when it has no such tier.
struct model_price {
    const char* name;  // normal name
    token_prices base;
    std::int64_t prompt_above;
    token_prices long_context;
};

// The table and the day its prices were published (YYYY-MM-DD).
extern const model_price PRICE_TABLE[];
extern const std::size_t PRICE_TABLE_SIZE;
extern const char* const PRICES_PUBLISHED;
// A web search, in 10^-9 dollars.
inline constexpr std::int64_t WEB_SEARCH_NANO = 10'000'000;

// The name prices are looked up by: lower-cased, from "claude-" on, its run
// of [a-z0-9.-] with "." made "-", less the trailing version, date, context
// and speed marks. No value when the text holds no "claude-".
std::optional<std::string> normal_model_name(std::string_view model);
const model_price* find_price(std::string_view model);

// The cost of one response, in 10^-9 dollars (saturating).
std::int64_t response_cost_nano(const model_price& price, const usage_figures& u);

// Saturating sums, so that absurd counts in a transcript cannot wrap around.
std::int64_t sat_add(std::int64_t a, std::int64_t b);
// 10^-9 dollars rounded half up to the micro-dollar, in dollars.
double nano_to_dollars(std::int64_t nano);
// ... and to the cent, written "3,45".
std::string nano_to_cents_text(std::int64_t nano);

}  // namespace tavelin::transcripts
