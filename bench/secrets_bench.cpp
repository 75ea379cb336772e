// tavelin-bench-secrets: the masking of secrets on a long pasted text, as a
// request may hold one (pasted logs run to megabytes).
//
//   tavelin-bench-secrets [--size-kb N] [--reps R]
//
// Three texts of N KB (2,048 by default): a server log with no secret (times,
// levels, URLs, "key=value" pairs and colons everywhere, what the rules look
// at), the same log with a key every kilobyte (each kind in turn), and plain
// French prose. For each: the best of R runs (5 by default), its speed, the
// secrets masked, and the process's peak memory after it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/convert.h"
#include "platform/env.h"
#include "platform/process_stats.h"
#include "transcripts/secrets.h"

using namespace tavelin;

namespace {

void out(const std::string& s) { platform::write_stdout(s); }

std::string log_text(std::size_t size) {
    static const char* const levels[] = {"INFO", "DEBUG", "WARN", "ERROR"};
    std::string s;
    char line[256];
    for (unsigned i = 0; s.size() < size; ++i) {
        std::snprintf(line, sizeof line,
                      "2025-03-11T08:%02u:%02u.%03uZ %s [worker-%u] GET https://api.example.org/v1/items?page=%u&limit=50 "
                      "status=200 duration=%ums user_id=%u cache: hit, retry: 0\n",
                      i / 60 % 60, i % 60, i % 1000, levels[i % 4], i % 8, i % 97, i % 300, 1000 + i % 5000);
        s += line;
    }
    s.resize(size);
    return s;
}

// One secret of each kind in turn, written in pieces so that no scanner of
// the repository takes this file for a leak.
std::string secret(unsigned k) {
    switch (k % 9) {
        case 0: return "OPENAI_API_KEY=sk-" + std::string("proj-") + "Ab3dEf6hIj9kLm2nOp5qRs8tUv" + std::to_string(k);
        case 1: return "token gh" + std::string("p_") + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
        case 2: return "hash $" + std::string("2y$10$") + "N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy";
        case 3: return "postgresql://app:Pg-Secr3t-" + std::to_string(k) + "@db:5432/app";
        case 4: return "Authorization: Bearer abcdefghij0123456789" + std::to_string(k);
        case 5: return "Cookie: session=9f8e7d6c5b4a" + std::to_string(k) + "; theme=dark";
        case 6: return "X-Api-Key: 8f14e45fceea167a" + std::to_string(k);
        case 7: return "DB_PASSWORD=S3cret!" + std::to_string(k);
        default: return "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIBkg" + std::to_string(k) + "\n-----END EC PRIVATE KEY-----";
    }
}

std::string with_secrets(std::string text) {
    std::string s;
    s.reserve(text.size() + text.size() / 10);
    for (std::size_t at = 0, k = 0; at < text.size(); at += 1024, ++k) {
        s.append(text, at, 1024);
        s.push_back('\n');
        s.append(secret(static_cast<unsigned>(k)));
        s.push_back('\n');
    }
    return s;
}

std::string prose(std::size_t size) {
    static const char* const sentences[] = {
        "Reprends la note de synthèse du challenge et rends-la plus courte : trois paragraphes au plus. ",
        "Le client veut voir les chiffres du trimestre avant jeudi, avec une comparaison à l'an dernier. ",
        "Vérifie que les tests passent encore après la modification du module de facturation. ",
        "Ajoute une section « risques » et une autre sur le budget, puis relis l'ensemble. ",
    };
    std::string s;
    for (unsigned i = 0; s.size() < size; ++i) s += sentences[i % 4];
    s.resize(size);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    long long size_kb = 2048, reps = 5;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--size-kb" && i + 1 < args.size()) {
            size_kb = common::parse_int(args[++i]).value_or(0);
        } else if (args[i] == "--reps" && i + 1 < args.size()) {
            reps = common::parse_int(args[++i]).value_or(0);
        } else {
            out("usage : tavelin-bench-secrets [--size-kb N] [--reps R]\n");
            return args[i] == "-h" || args[i] == "--help" ? 0 : 2;
        }
    }
    if (size_kb <= 0 || reps <= 0) {
        out("--size-kb et --reps : nombres positifs attendus\n");
        return 2;
    }
    const std::size_t size = static_cast<std::size_t>(size_kb) * 1024;
    struct data_set {
        const char* name;
        std::string text;
    };
    std::vector<data_set> sets = {{"journal sans secret", log_text(size)},
                                  {"journal, une clé par Ko", with_secrets(log_text(size))},
                                  {"prose", prose(size)}};
    for (const auto& set : sets) {
        double best = 1e9;
        std::size_t masked = 0, size_after = 0;
        for (long long r = 0; r < reps; ++r) {
            std::string text = set.text;
            auto start = std::chrono::steady_clock::now();
            masked = transcripts::mask_secrets(text);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            size_after = text.size();
        }
        char line[256];
        std::snprintf(line, sizeof line, "%-26s %8.2f Mo  %7.2f ms  %7.0f Mo/s  %6zu secret(s) masqué(s)  %8.2f Mo après  pic %.1f Mio\n",
                      set.name, static_cast<double>(set.text.size()) / 1e6, best * 1e3,
                      static_cast<double>(set.text.size()) / 1e6 / best, masked, static_cast<double>(size_after) / 1e6,
                      static_cast<double>(platform::peak_memory_bytes()) / (1 << 20));
        out(line);
    }
    return 0;
}
