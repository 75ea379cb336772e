#include "transcripts/usage.h"

#include <algorithm>
#include <numeric>

#include "common/text.h"
#include "transcripts/prices.h"

namespace tavelin::transcripts {

namespace {

// The key of an entry of one day: the key, then the day's eight bytes.
std::string day_key(const std::string& key, common::civil_day day) {
    std::string k = key;
    k.append(reinterpret_cast<const char*>(&day.days), sizeof day.days);
    return k;
}

template <typename Entry>
Entry& entry_for(std::vector<Entry>& list, std::unordered_map<std::string, std::size_t>& index, const std::string& key,
                 common::civil_day day, bool& fresh) {
    fresh = true;
    if (key.empty()) return list.emplace_back();
    auto [it, added] = index.try_emplace(day_key(key, day), list.size());
    if (added) return list.emplace_back();
    fresh = false;
    return list[it->second];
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

void add_result(day_spend& s, const result_seen& r) {
    s.lines_added = sat_add(s.lines_added, r.added);
    s.lines_removed = sat_add(s.lines_removed, r.removed);
    if (!r.file_path.empty()) s.files.insert(r.file_path);
    s.commits.insert(r.commits.begin(), r.commits.end());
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

void take_spend_line(file_spend& spend, const line_fields& f, common::civil_day day, std::int64_t at,
                     std::uint64_t seq, bool report_day) {
    const line_place here{at, 0, seq};
    if (f.type == "assistant" && f.has_usage) {
        std::string model = f.model.value_or("");
        if (model == "<synthetic>") return;  // written by the tool: no call was made
        std::string key;
        if (f.message_id && !f.message_id->empty())
            key = std::to_string(f.message_id->size()) + ":" + *f.message_id + f.request_id.value_or("");
        bool fresh = false;
        response_seen& r = entry_for(spend.responses, spend.response_index, key, day, fresh);
        if (fresh) {
            r = response_seen{key, day, here, here, f.usage, std::move(model)};
            return;
        }
        r.first = std::min(r.first, here);
        if (f.usage.output > r.figures.output || (f.usage.output == r.figures.output && here < r.best)) {
            r.best = here;
            r.figures = f.usage;
            r.model = std::move(model);
        }
    } else if (f.type == "user" && f.has_tool_use_result) {
        std::string key;
        if (f.first_tool_use_id && !f.first_tool_use_id->empty())
            key = *f.first_tool_use_id;
        else if (f.uuid && !f.uuid->empty())
            key = *f.uuid;
        bool fresh = false;
        result_seen& r = entry_for(spend.results, spend.result_index, key, day, fresh);
        if (!fresh && !(here < r.first)) return;  // what a result made is read from its first line
        const tool_result_fields& t = f.result;
        bool create = t.type == "create";
        r = result_seen{key, day, here, t.added, t.removed, {}, t.commits};
        if (create && t.content_text && !t.patch) r.added = sat_add(r.added, t.content_lines);
        if (t.file_path && !t.file_path->empty() && (r.added > 0 || r.removed > 0 || create)) r.file_path = *t.file_path;
    } else if (f.type == "pr-link" && report_day && f.pr_url && common::starts_with(*f.pr_url, "https://") &&
               common::cp_length(*f.pr_url) <= PR_URL_CHARS) {
        spend.pull_requests.push_back({day, *f.pr_url});
    }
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

    std::unordered_map<std::string, const model_price*> prices;
    auto price_of = [&](const std::string& model) {
        auto [it, fresh] = prices.try_emplace(model, nullptr);
        if (fresh) it->second = find_price(model);
        return it->second;
    };

    struct response_pick {
        line_place first, best;
        common::civil_day day;
        std::size_t file;
        const response_seen* best_seen;
    };
    std::vector<response_pick> picks;
    std::unordered_map<std::string, std::size_t> by_key;
    for (std::size_t i = 0; i < spends.size(); ++i) {
        for (const response_seen& r : spends[i]->responses) {
            if (!in_window(r.day)) continue;
            response_pick p{placed(r.first, i), placed(r.best, i), r.day, i, &r};
            if (r.key.empty()) {
                picks.push_back(p);
                continue;
            }
            auto [it, fresh] = by_key.try_emplace(r.key, picks.size());
            if (fresh) {
                picks.push_back(p);
                continue;
            }
            response_pick& cur = picks[it->second];
            if (p.first < cur.first) {
                cur.first = p.first;
                cur.day = p.day;
                cur.file = p.file;
            }
            std::int64_t out_now = cur.best_seen->figures.output;
            if (r.figures.output > out_now || (r.figures.output == out_now && p.best < cur.best)) {
                cur.best = p.best;
                cur.best_seen = &r;
            }
        }
    }
    for (const response_pick& p : picks) {
        if (p.day != day) continue;
        const response_seen& best = *p.best_seen;
        const model_price* price = price_of(best.model);
        add_usage(out.day.by_model[best.model], best.figures, price);
        add_usage(out.files[p.file].by_model[best.model], best.figures, price);
    }

    struct result_pick {
        line_place first;
        std::size_t file;
        const result_seen* seen;
    };
    std::vector<result_pick> results;
    by_key.clear();
    for (std::size_t i = 0; i < spends.size(); ++i) {
        for (const result_seen& r : spends[i]->results) {
            if (!in_window(r.day)) continue;
            result_pick p{placed(r.first, i), i, &r};
            if (r.key.empty()) {
                results.push_back(p);
                continue;
            }
            auto [it, fresh] = by_key.try_emplace(r.key, results.size());
            if (fresh)
                results.push_back(p);
            else if (p.first < results[it->second].first)
                results[it->second] = p;
        }
    }
    for (const result_pick& p : results) {
        if (p.seen->day != day) continue;
        add_result(out.day, *p.seen);
        add_result(out.files[p.file], *p.seen);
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
