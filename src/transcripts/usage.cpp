#include "transcripts/usage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <tuple>

#include "common/text.h"
#include "transcripts/prices.h"

namespace tavelin::transcripts {

namespace {

constexpr std::uint64_t k_mul1 = 0x9E3779B97F4A7C15ULL, k_mul2 = 0xC2B2AE3D27D4EB4FULL;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    return x ^ (x >> 33);
}

void hash_bytes(std::uint64_t& a, std::uint64_t& b, std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        a = mix(a ^ w) * k_mul1 + 1;
        b = (std::rotl(b ^ w, 29) + k_mul2) * k_mul1;
    }
    std::uint64_t w = 0;
    if (i < s.size()) std::memcpy(&w, s.data() + i, s.size() - i);
    a = mix(a ^ w ^ (static_cast<std::uint64_t>(s.size()) << 56)) * k_mul1 + 1;
    b = (std::rotl(b ^ w, 29) + k_mul2 + s.size()) * k_mul1;
}

bool same_entry(const spend_key& k1, common::civil_day d1, const spend_key& k2, common::civil_day d2) {
    return k1.keyed && k1 == k2 && d1 == d2;
}

std::uint32_t index_of(std::vector<std::string>& texts, std::string_view text) {
    for (std::size_t k = texts.size(); k-- > 0;)
        if (texts[k] == text) return static_cast<std::uint32_t>(k);
    texts.emplace_back(text);
    return static_cast<std::uint32_t>(texts.size() - 1);
}

// The best of two lines of a response: the most output, the earliest on a tie.
template <typename Entry>
bool better(const usage_figures& u, const line_place& at, const Entry& than) {
    return u.output > than.figures.output || (u.output == than.figures.output && at < than.best);
}

void add_usage(usage_totals& t, const usage_figures& u, const model_price* price) {
    t.responses = sat_add(t.responses, 1);
    t.input = sat_add(t.input, u.input);
    t.output = sat_add(t.output, u.output);
    t.cache_write = sat_add(t.cache_write, u.cache_write);
    t.cache_read = sat_add(t.cache_read, u.cache_read);
    t.web_search = sat_add(t.web_search, u.web_search);
    if (price)
        t.cost_nano = sat_add(t.cost_nano, response_cost_nano(*price, u));
    else
        t.priced = false;
}

void add_totals(usage_totals& into, const usage_totals& from) {
    into.responses = sat_add(into.responses, from.responses);
    into.input = sat_add(into.input, from.input);
    into.output = sat_add(into.output, from.output);
    into.cache_write = sat_add(into.cache_write, from.cache_write);
    into.cache_read = sat_add(into.cache_read, from.cache_read);
    into.web_search = sat_add(into.web_search, from.web_search);
    into.cost_nano = sat_add(into.cost_nano, from.cost_nano);
    into.priced = into.priced && from.priced;
}

usage_totals sum_of(const day_spend& s) {
    usage_totals t;
    for (const auto& [model, m] : s.by_model) add_totals(t, m);
    return t;
}

void put_counts(json& o, const usage_totals& t) {
    o["responses"] = t.responses;
    o["input_tokens"] = t.input;
    o["output_tokens"] = t.output;
    o["cache_creation_input_tokens"] = t.cache_write;
    o["cache_read_input_tokens"] = t.cache_read;
    o["web_search_requests"] = t.web_search;
}

}  // namespace

std::vector<common::civil_day> spend_window(const std::vector<common::civil_day>& days) {
    std::vector<common::civil_day> out;
    for (auto d : days)
        for (int k = -1; k <= 1; ++k) out.push_back(common::add_days(d, k));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

spend_key key_of_text(std::string_view first, std::string_view second) {
    spend_key k;
    k.keyed = true;
    k.a = 0x243F6A8885A308D3ULL;
    k.b = 0x13198A2E03707344ULL;
    hash_bytes(k.a, k.b, first);
    hash_bytes(k.a, k.b, second);
    k.a = mix(k.a);
    k.b = mix(k.b ^ k.a);
    return k;
}

void take_spend_line(file_spend& spend, line_fields& f, common::civil_day day, std::int64_t at, std::uint64_t seq,
                     bool report_day) {
    const line_place here{at, 0, seq};
    if (f.type == "assistant" && f.has_usage) {
        std::string_view model = f.model ? std::string_view(*f.model) : std::string_view();
        if (model == "<synthetic>") return;  // written by the tool: no call was made
        spend_key key;
        if (f.message_id && !f.message_id->empty()) key = key_of_text(*f.message_id, f.request_id ? *f.request_id : "");
        // The lines of a response follow one another: the last entry is most often its own.
        if (!spend.responses.empty() && same_entry(spend.responses.back().key, spend.responses.back().day, key, day)) {
            response_seen& r = spend.responses.back();
            r.first = std::min(r.first, here);
            if (better(f.usage, here, r)) {
                r.best = here;
                r.figures = f.usage;
                r.model = index_of(spend.models, model);
            }
            return;
        }
        spend.responses.push_back({key, day, here, here, f.usage, index_of(spend.models, model)});
    } else if (f.type == "user" && f.has_tool_use_result) {
        spend_key key;
        if (f.first_tool_use_id && !f.first_tool_use_id->empty())
            key = key_of_text(*f.first_tool_use_id);
        else if (f.uuid && !f.uuid->empty())
            key = key_of_text(*f.uuid);
        const tool_result_fields& t = f.result;
        bool create = t.type == "create";
        result_seen r{key, day, here, t.added, t.removed, 0, std::move(f.result.commits)};
        if (create && t.content_text && !t.patch) r.added = sat_add(r.added, t.content_lines);
        if (t.file_path && !t.file_path->empty() && (r.added > 0 || r.removed > 0 || create))
            r.file_path = index_of(spend.texts, *t.file_path);
        spend.results.push_back(std::move(r));
    } else if (f.type == "pr-link" && report_day && f.pr_url && common::starts_with(*f.pr_url, "https://")) {
        std::string url = common::is_valid_utf8(*f.pr_url) ? *f.pr_url : common::replace_invalid_utf8(*f.pr_url);
        if (common::cp_length(url) <= PR_URL_CHARS) spend.pull_requests.push_back({day, std::move(url)});
    }
}

void finish_spend(file_spend& spend) {
    // In place: which of the same key's entries is kept does not depend on their order.
    auto by_key = [](const auto& x, const auto& y) { return std::tie(x.key, x.day) < std::tie(y.key, y.day); };
    std::sort(spend.responses.begin(), spend.responses.end(), by_key);
    std::size_t out = 0;
    for (std::size_t i = 0; i < spend.responses.size(); ++i) {
        response_seen& r = spend.responses[i];
        if (out > 0 && same_entry(spend.responses[out - 1].key, spend.responses[out - 1].day, r.key, r.day)) {
            response_seen& kept = spend.responses[out - 1];
            kept.first = std::min(kept.first, r.first);
            if (better(r.figures, r.best, kept)) {
                kept.best = r.best;
                kept.figures = r.figures;
                kept.model = r.model;
            }
            continue;
        }
        if (out != i) spend.responses[out] = std::move(r);
        ++out;
    }
    spend.responses.resize(out);
    std::sort(spend.results.begin(), spend.results.end(), by_key);
    out = 0;
    for (std::size_t i = 0; i < spend.results.size(); ++i) {
        result_seen& r = spend.results[i];
        if (out > 0 && same_entry(spend.results[out - 1].key, spend.results[out - 1].day, r.key, r.day)) {
            // What a result made is read from its first line.
            if (r.first < spend.results[out - 1].first) spend.results[out - 1] = std::move(r);
            continue;
        }
        if (out != i) spend.results[out] = std::move(r);
        ++out;
    }
    spend.results.resize(out);
}

void add_spend(day_spend& into, const day_spend& from) {
    for (const auto& [model, t] : from.by_model) add_totals(into.by_model[model], t);
    into.lines_added = sat_add(into.lines_added, from.lines_added);
    into.lines_removed = sat_add(into.lines_removed, from.lines_removed);
    into.files.insert(from.files.begin(), from.files.end());
    into.commits.insert(from.commits.begin(), from.commits.end());
    into.pull_requests.insert(from.pull_requests.begin(), from.pull_requests.end());
}

day_split split_day(const std::vector<const file_spend*>& spends, const std::vector<std::string>& paths,
                    common::civil_day day) {
    day_split out;
    out.files.resize(spends.size());
    // Each file's rank by path, so that places compare across files.
    std::vector<std::size_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
    std::vector<std::uint32_t> rank(paths.size());
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<std::uint32_t>(r);
    const common::civil_day before = common::add_days(day, -1), after = common::add_days(day, 1);
    auto in_window = [&](common::civil_day d) { return d >= before && d <= after; };
    auto placed = [&](line_place p, std::size_t file) {
        p.file = rank[file];
        return p;
    };
    auto valid = [](const std::string& text) { return common::is_valid_utf8(text) ? text : common::replace_invalid_utf8(text); };

    // Every file's entries of the window, the same key's side by side.
    struct response_pick {
        spend_key key;
        line_place first, best;
        common::civil_day day;
        std::size_t file, best_file;
        const response_seen* seen;
    };
    std::vector<response_pick> picks;
    for (std::size_t i = 0; i < spends.size(); ++i)
        for (const response_seen& r : spends[i]->responses)
            if (in_window(r.day)) picks.push_back({r.key, placed(r.first, i), placed(r.best, i), r.day, i, i, &r});
    // Which of the same key's entries is taken does not depend on their order.
    std::sort(picks.begin(), picks.end(), [](const response_pick& x, const response_pick& y) { return x.key < y.key; });
    std::map<std::pair<std::size_t, std::uint32_t>, std::pair<std::string, const model_price*>> models;
    for (std::size_t i = 0; i < picks.size();) {
        response_pick p = picks[i];
        std::size_t j = i + 1;
        for (; j < picks.size() && p.key.keyed && picks[j].key == p.key; ++j) {
            const response_pick& q = picks[j];
            if (q.first < p.first) {
                p.first = q.first;
                p.day = q.day;
                p.file = q.file;
            }
            const std::int64_t out_now = p.seen->figures.output, out_q = q.seen->figures.output;
            if (out_q > out_now || (out_q == out_now && q.best < p.best)) {
                p.best = q.best;
                p.best_file = q.best_file;
                p.seen = q.seen;
            }
        }
        i = j;
        if (p.day != day) continue;
        // The model's text is kept by the best line's file.
        const response_seen& best = *p.seen;
        auto [it, fresh] = models.try_emplace({p.best_file, best.model});
        if (fresh) {
            it->second.first = valid(spends[p.best_file]->models[best.model]);
            it->second.second = find_price(it->second.first);
        }
        const auto& [model, price] = it->second;
        add_usage(out.day.by_model[model], best.figures, price);
        add_usage(out.files[p.file].by_model[model], best.figures, price);
    }

    struct result_pick {
        spend_key key;
        line_place first;
        std::size_t file;
        const result_seen* seen;
    };
    std::vector<result_pick> results;
    for (std::size_t i = 0; i < spends.size(); ++i)
        for (const result_seen& r : spends[i]->results)
            if (in_window(r.day)) results.push_back({r.key, placed(r.first, i), i, &r});
    std::sort(results.begin(), results.end(), [](const result_pick& x, const result_pick& y) { return x.key < y.key; });
    for (std::size_t i = 0; i < results.size();) {
        result_pick p = results[i];
        std::size_t j = i + 1;
        for (; j < results.size() && p.key.keyed && results[j].key == p.key; ++j)
            if (results[j].first < p.first) p = results[j];
        i = j;
        if (p.seen->day != day) continue;
        const result_seen& r = *p.seen;
        const std::string path = r.file_path ? valid(spends[p.file]->texts[r.file_path]) : std::string();
        for (day_spend* s : {&out.day, &out.files[p.file]}) {
            s->lines_added = sat_add(s->lines_added, r.added);
            s->lines_removed = sat_add(s->lines_removed, r.removed);
            if (!path.empty()) s->files.insert(path);
            s->commits.insert(r.commits.begin(), r.commits.end());
        }
    }

    for (std::size_t i = 0; i < spends.size(); ++i) {
        for (const pull_request_seen& pr : spends[i]->pull_requests) {
            if (pr.day != day) continue;
            out.day.pull_requests.insert(pr.url);
            out.files[i].pull_requests.insert(pr.url);
        }
    }
    return out;
}

json usage_record(const day_spend& s, bool with_models) {
    usage_totals total = sum_of(s);
    json o = json::object();
    put_counts(o, total);
    o["cost_usd"] = nano_to_dollars(total.cost_nano);
    if (!with_models) return o;
    json unpriced = json::array();
    json models = json::array();
    for (const auto& [model, t] : s.by_model) {
        if (!t.priced) unpriced.push_back(model);
        json m = json::object();
        m["model"] = model;
        put_counts(m, t);
        m["cost_usd"] = t.priced ? json(nano_to_dollars(t.cost_nano)) : json();
        models.push_back(std::move(m));
    }
    o["unpriced_models"] = std::move(unpriced);
    o["models"] = std::move(models);
    return o;
}

json output_record(const day_spend& s) {
    json prs = json::array();
    for (const auto& url : s.pull_requests) {
        if (prs.size() >= MAX_PULL_REQUESTS) break;
        prs.push_back(url);
    }
    json o = json::object();
    o["lines_added"] = s.lines_added;
    o["lines_removed"] = s.lines_removed;
    o["files_changed"] = s.files.size();
    o["commits"] = s.commits.size();
    o["pull_requests"] = std::move(prs);
    return o;
}

bool spend_says_something(const day_spend& s) {
    return !s.by_model.empty() || s.lines_added > 0 || s.lines_removed > 0 || !s.files.empty() ||
           !s.commits.empty() || !s.pull_requests.empty();
}

std::string usage_log_line(const day_spend& s, common::civil_day day) {
    usage_totals total = sum_of(s);
    std::string unpriced;
    for (const auto& [model, t] : s.by_model) {
        if (t.priced) continue;
        unpriced += unpriced.empty() ? " (sans tarif : " : ", ";
        unpriced += model.empty() ? std::string("(sans nom)") : common::shown_text(model);
    }
    if (!unpriced.empty()) unpriced += ")";
    return "  [usage] " + common::format_day(day) + " : " + std::to_string(total.responses) + " réponse(s) IA, coût estimé " +
           nano_to_cents_text(total.cost_nano) + " $ US" + unpriced + " ; +" + std::to_string(s.lines_added) + " / -" +
           std::to_string(s.lines_removed) + " lignes dans " + std::to_string(s.files.size()) + " fichier(s), " +
           std::to_string(s.commits.size()) + " commit(s), " + std::to_string(s.pull_requests.size()) + " PR.";
}

}  // namespace tavelin::transcripts
