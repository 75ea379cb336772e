#include "backend.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <build_settings.h>

#include "common/base64.h"
#include "common/json_form.h"
#include "common/text.h"
#include "common/text_case.h"
#include "digests.h"
#include "disclosure/sent_page.h"
#include "functions.h"
#include "platform/files.h"

namespace tavelin::devbackend {

namespace {

// Requests kept for the admin API, at most so many and so many bytes of
// bodies; older ones are dropped.
constexpr std::size_t MAX_RECORDED = 1000;
constexpr std::size_t MAX_RECORDED_BYTES = 256u << 20;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dump(body), "application/json; charset=utf-8");
}

// Comparison whose duration does not tell how much of the key was right.
bool same_secret(const std::string& given, const std::string& expected) {
    if (expected.empty()) return false;
    unsigned diff = given.size() != expected.size() ? 1 : 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
    return diff == 0;
}

json headers_of(const httplib::Request& req) {
    json out = json::object();
    for (const auto& [name, value] : req.headers) {
        // cpp-httplib adds the peer's address among the headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        std::string key = common::to_lower(name);
        if (out.contains(key))
            out[key] = out[key].get<std::string>() + ", " + value;
        else
            out[key] = value;
    }
    return out;
}

scripted_answer parse_script(const json& s) {
    if (!s.is_object()) throw bad_request("script : objet attendu");
    scripted_answer a;
    a.status = s.value("status", 200);
    a.delay_ms = s.value("delay_ms", 0LL);
    if (s.contains("raw")) a.raw = s.at("raw").get<std::string>();
    // Bytes that no JSON text can carry (invalid UTF-8) travel in Base64.
    if (s.contains("raw_b64")) {
        a.raw = common::base64_decode(s.at("raw_b64").get<std::string>());
        if (!a.raw) throw bad_request("script : raw_b64 illisible");
    }
    if (s.contains("body")) a.body = s.at("body");
    if (s.contains("stream")) {
        const json& st = s.at("stream");
        if (!st.is_object() || !st.value("chunk", json()).is_string() || st.at("chunk").get<std::string>().empty())
            throw bad_request("script : stream.chunk, un texte non vide, est attendu");
        streamed_body b;
        b.chunk = st.at("chunk").get<std::string>();
        b.count = st.value("count", 0LL);
        b.every_ms = st.value("every_ms", 0LL);
        if (st.contains("length")) b.length = st.at("length").get<std::size_t>();
        a.stream = std::move(b);
    }
    if (s.contains("merge")) a.merge = s.at("merge");
    if (s.contains("headers")) a.headers = s.at("headers");
    a.content_type = s.value("content_type", std::string("application/json"));
    a.times = s.value("times", 1LL);
    if (!a.merge.is_object() || !a.headers.is_object()) throw bad_request("script : merge et headers sont des objets");
    return a;
}

std::string endpoint_of(const json& s) {
    std::string name = s.value("function", s.value("endpoint", std::string()));
    if (name.empty()) throw bad_request("script : function manquant");
    return name;
}

bool safe_file_name(const std::string& name) {
    static const std::regex pattern("[A-Za-z0-9][A-Za-z0-9._-]*");
    return std::regex_match(name, pattern) && name.find("..") == std::string::npos;
}

// Sends `b` as the answer's body (see streamed_body).
void stream(httplib::Response& res, const streamed_body& b, const std::string& content_type) {
    auto sent = std::make_shared<long long>(0);
    auto next_piece = [b, sent](httplib::DataSink& sink, std::size_t most) {
        if (b.every_ms > 0 && *sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(b.every_ms));
        ++*sent;
        return sink.write(b.chunk.data(), std::min(b.chunk.size(), most));
    };
    if (b.length) {
        res.set_content_provider(*b.length, content_type,
                                 [b, sent, next_piece](std::size_t, std::size_t left, httplib::DataSink& sink) {
                                     // Running out of pieces closes the connection early.
                                     if (b.count > 0 && *sent >= b.count) return false;
                                     return next_piece(sink, left);
                                 });
        return;
    }
    res.set_content_provider(content_type, [b, sent, next_piece](std::size_t, httplib::DataSink& sink) {
        if (b.count > 0 && *sent >= b.count) {
            sink.done();
            return true;
        }
        return next_piece(sink, b.chunk.size());
    });
}

}  // namespace

backend::backend(std::filesystem::path data_dir, std::string key)
    : data_dir_(std::move(data_dir)), key_(std::move(key)), db_(data_dir_ / "devbackend.sqlite") {}

bool backend::function_authorized(const httplib::Request& req, const std::string& name) const {
    if (!same_secret(req.get_header_value("apikey"), key_)) return false;
    // The tray's diagnostic probes get-settings with the key alone.
    if (!req.has_header("Authorization")) return name == "get-settings";
    return same_secret(req.get_header_value("Authorization"), "Bearer " + key_);
}

bool backend::admin_authorized(const httplib::Request& req) const {
    return same_secret(req.get_header_value("apikey"), key_) ||
           same_secret(req.get_header_value("Authorization"), "Bearer " + key_);
}

std::optional<scripted_answer> backend::next_script(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(endpoint);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    scripted_answer a = it->second.front();
    if (it->second.front().times == 1)
        it->second.pop_front();
    else if (it->second.front().times > 1)
        --it->second.front().times;
    return a;
}

void backend::record(const std::string& endpoint, const httplib::Request& req, int status) {
    json entry = {{"endpoint", endpoint},    {"method", req.method}, {"path", req.path},
                  {"target", req.target},    {"headers", headers_of(req)},
                  {"body", req.body},        {"status", status},    {"received_at", utc_now()}};
    std::lock_guard lock(mutex_);
    recorded_bytes_ += req.body.size();
    requests_.push_back(std::move(entry));
    while (requests_.size() > 1 && (requests_.size() > MAX_RECORDED || recorded_bytes_ > MAX_RECORDED_BYTES)) {
        recorded_bytes_ -= requests_.front()["body"].get_ref<const std::string&>().size();
        requests_.pop_front();
    }
}

void backend::answer(const std::string& endpoint, const httplib::Request& req, httplib::Response& res,
                     const std::function<json()>& real) {
    auto script = next_script(endpoint);
    if (script && script->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delay_ms));
    try {
        if (script && script->stream) {
            res.status = script->status;
            stream(res, *script->stream, script->content_type);
        } else if (script && script->raw) {
            res.status = script->status;
            res.set_content(*script->raw, script->content_type);
        } else if (script && script->body) {
            send_json(res, script->status, *script->body);
        } else if (script && !(script->status >= 200 && script->status <= 299)) {
            send_json(res, script->status, {{"error", "erreur simulée"}});
        } else {
            json body = real();
            if (script && body.is_object())
                for (const auto& [k, v] : script->merge.items()) body[k] = v;
            send_json(res, script ? script->status : 200, body);
        }
        if (script)
            for (const auto& [k, v] : script->headers.items()) res.set_header(k, common::as_text(v));
    } catch (const bad_request& e) {
        send_json(res, 400, {{"error", e.what()}});
    } catch (const std::exception& e) {
        send_json(res, 500, {{"error", e.what()}});
    }
    record(endpoint, req, res.status);
}

void backend::install(httplib::Server& server, const std::string& base_url) {
    server.set_payload_max_length(64u << 20);

    server.Post(R"(/functions/v1/([A-Za-z0-9_-]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        if (!function_authorized(req, name)) {
            send_json(res, 401, {{"error", "clé d'API absente ou invalide"}});
            record(name, req, 401);
            return;
        }
        function_fn fn = find_function(name);
        if (!fn) {
            send_json(res, 404, {{"error", "fonction inconnue : " + name}});
            record(name, req, 404);
            return;
        }
        answer(name, req, res, [&] {
            auto request = common::parse_json(req.body, true);
            if (!request) throw bad_request("corps JSON illisible");
            return fn(db_, *request);
        });
    });

    server.Get("/version.json", [this, base_url](const httplib::Request& req, httplib::Response& res) {
        answer("version.json", req, res, [&] {
            if (auto stored = db_.setting("manifest"))
                if (auto manifest = common::parse_json(*stored, false)) return *manifest;
            return json{{"version", build::app_version}, {"auto", true}, {"info_url", base_url + "/info"}};
        });
    });

    server.Get(R"(/updates/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        auto script = next_script("updates");
        if (script && script->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script->delay_ms));
        std::optional<std::string> bytes;
        if (safe_file_name(name)) bytes = platform::read_file(data_dir_ / "updates" / name);
        if (script && script->stream) {
            res.status = script->status;
            stream(res, *script->stream, "application/octet-stream");
        } else if (script && script->raw) {
            res.status = script->status;
            res.set_content(*script->raw, "application/octet-stream");
        } else if (script && !(script->status >= 200 && script->status <= 299)) {
            send_json(res, script->status, {{"error", "erreur simulée"}});
        } else if (!bytes) {
            send_json(res, 404, {{"error", "paquet introuvable"}});
        } else {
            res.status = 200;
            res.set_content(*bytes, "application/zip");
        }
        if (script)
            for (const auto& [k, v] : script->headers.items()) res.set_header(k, common::as_text(v));
        record("updates", req, res.status);
    });

    auto page = [this](const httplib::Request&, httplib::Response& res) {
        json reports = db_.reports("");
        std::string rows;
        for (const json& r : reports) {
            const json& p = r["payload"];
            const json& cost = common::member(common::member(p, "usage"), "cost_usd");
            const json& added = common::member(common::member(p, "output"), "lines_added");
            char dollars[48] = "—";
            if (cost.is_number()) std::snprintf(dollars, sizeof dollars, "%.2f $", cost.get<double>());
            rows += "<tr><td>" + disclosure::html_text(common::as_text(r["report_date"])) + "</td><td>" +
                    disclosure::html_text(common::as_text(r["collaborator"])) + "</td><td class=\"cout\">" + dollars +
                    "</td><td class=\"lignes\">" + (added.is_number_integer() ? "+" + added.dump() : "—") + "</td></tr>";
        }
        res.set_content("<!doctype html><meta charset=\"utf-8\"><title>Tavelin</title>"
                        "<h1>Tavelin — serveur local de développement</h1><p>" +
                            std::to_string(reports.size()) + " rapport(s) enregistré(s).</p>" +
                            (rows.empty() ? std::string()
                                          : "<table><tr><th>Jour</th><th>Collaborateur</th><th>Coût estimé</th>"
                                            "<th>Lignes ajoutées</th></tr>" + rows + "</table>"),
                        "text/html; charset=utf-8");
    };
    server.Get("/", page);
    server.Get("/info", page);

    admin(server, base_url);
}

void backend::admin(httplib::Server& server, const std::string& base_url) {
    // Every admin route needs the key, in `apikey` or as a bearer token.
    auto guarded = [this](std::function<json(const httplib::Request&)> handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            if (!admin_authorized(req)) return send_json(res, 401, {{"error", "clé d'API absente ou invalide"}});
            try {
                send_json(res, 200, handler(req));
            } catch (const bad_request& e) {
                send_json(res, 400, {{"error", e.what()}});
            } catch (const std::exception& e) {
                send_json(res, 400, {{"error", e.what()}});
            }
        };
    };
    auto body_json = [](const httplib::Request& req) {
        if (req.body.empty()) return json::object();
        auto v = common::parse_json(req.body, true);
        if (!v) throw bad_request("corps JSON illisible");
        return *v;
    };

    server.Get("/_admin/health", guarded([](const httplib::Request&) { return json{{"ok", true}}; }));

    server.Get("/_admin/requests", guarded([this](const httplib::Request& req) {
        std::string endpoint = req.get_param_value("endpoint");
        std::lock_guard lock(mutex_);
        json out = json::array();
        for (const json& r : requests_)
            if (endpoint.empty() || r["endpoint"] == endpoint) out.push_back(r);
        return out;
    }));

    server.Post("/_admin/reset", guarded([this, body_json](const httplib::Request& req) {
        json options = body_json(req);
        {
            std::lock_guard lock(mutex_);
            scripts_.clear();
            requests_.clear();
            recorded_bytes_ = 0;
        }
        if (common::truthy_member(options, "data")) db_.clear();
        return json{{"ok", true}};
    }));

    server.Post("/_admin/script", guarded([this, body_json](const httplib::Request& req) {
        json list = body_json(req);
        if (!list.is_array()) list = json::array({list});
        std::vector<std::pair<std::string, scripted_answer>> parsed;
        for (const json& s : list) parsed.emplace_back(endpoint_of(s), parse_script(s));
        std::lock_guard lock(mutex_);
        for (auto& [endpoint, a] : parsed) scripts_[endpoint].push_back(std::move(a));
        return json{{"ok", true}, {"queued", parsed.size()}};
    }));

    server.Get("/_admin/reports", guarded([this](const httplib::Request& req) {
        return db_.reports(req.get_param_value("collaborator"));
    }));
    server.Get("/_admin/heartbeats", guarded([this](const httplib::Request&) { return db_.heartbeats(); }));
    server.Get("/_admin/pushes", guarded([this](const httplib::Request&) { return db_.pushes(); }));

    server.Post("/_admin/settings", guarded([this, body_json](const httplib::Request& req) {
        json settings = body_json(req);
        if (!settings.is_object()) throw bad_request("objet attendu");
        for (const auto& [k, v] : settings.items()) db_.set_setting(k, common::as_text(v));
        return json{{"ok", true}};
    }));

    server.Post("/_admin/challenges", guarded([this, body_json](const httplib::Request& req) {
        json list = body_json(req);
        if (!list.is_array()) throw bad_request("liste attendue");
        db_.set_challenges(list);
        return db_.challenges();
    }));

    server.Post("/_admin/manifest", guarded([this, body_json](const httplib::Request& req) {
        json manifest = body_json(req);
        db_.set_setting("manifest", common::dump_line(manifest, false));
        return manifest;
    }));

    server.Post("/_admin/package", guarded([this, base_url](const httplib::Request& req) {
        std::string name = req.get_param_value("name");
        if (!safe_file_name(name)) throw bad_request("nom de paquet invalide : " + name);
        std::filesystem::create_directories(data_dir_ / "updates");
        platform::write_file_atomic(data_dir_ / "updates" / name, req.body);
        return json{{"url", base_url + "/updates/" + name}, {"sha256", sha256_hex(req.body)}, {"size", req.body.size()}};
    }));
}

}  // namespace tavelin::devbackend
