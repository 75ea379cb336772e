// tavelin-bench-json: reading a large JSON object, as the program reads every
// server answer and the version manifest (common::parse_json). The object is
// a push manifest whose `existing` maps N relative paths to their
// fingerprints, the largest answer a server sends; its keys come in
// ascending, descending and shuffled order, since the time must not depend
// on it.
//
//   tavelin-bench-json [--members N]...   (by default 10000, 100000 and 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/process_stats.h"

using namespace tavelin;

namespace {

void out(const std::string& s) { platform::write_stdout(s); }

// Makes 40 hexadecimal digits, the length of a SHA-1, from n alone, so the same member has the
// same value in all three key orders. The + 1 gives n = 0 a state of 1: an xorshift state of zero
// stays zero and would yield only '0' digits.
std::string fingerprint(std::uint64_t n) {
    static const char* hex = "0123456789abcdef";
    std::string s(40, '0');
    std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : s) {
        // One xorshift step per digit; the comma operators run the three shifts from left to
        // right, each on the result of the one before.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = hex[x & 15];
    }
    return s;
}

// Builds the text by hand, for order 0 (ascending), 1 (descending) or 2 (shuffled). The shuffle
// has a fixed seed, so repeated runs of the same build parse the same bytes.
std::string manifest_text(std::size_t n, int order) {
    std::vector<std::size_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = i;
    if (order == 1) std::reverse(keys.begin(), keys.end());
    if (order == 2) std::shuffle(keys.begin(), keys.end(), std::mt19937_64(42));
    std::string text = "{\"ok\": true, \"target\": \"Acme/challenge-1/Alice\", \"existing\": {";
    char name[64];
    for (std::size_t i = 0; i < n; ++i) {
        // Key 1234 becomes "src/module-0234/fichier-0001234.md". The full number in the file name
        // keeps the members distinct, which the size check in main relies on.
        std::snprintf(name, sizeof name, "src/module-%04zu/fichier-%07zu.md", keys[i] % 1000, keys[i]);
        if (i) text += ", ";
        text.append("\"").append(name).append("\": \"").append(fingerprint(keys[i])).append("\"");
    }
    return text + "}}";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The index moves on to the value only when "--members" has one after it. Otherwise n is
        // empty and i still points at the argument, so the help test below sees it.
        auto n = i + 1 < args.size() && args[i] == "--members" ? common::parse_int(args[++i]) : std::nullopt;
        if (!n || *n <= 0) {
            out("usage : tavelin-bench-json [--members N]...\n");
            return args[i] == "-h" || args[i] == "--help" ? 0 : 2;
        }
        sizes.push_back(static_cast<std::size_t>(*n));
    }
    if (sizes.empty()) sizes = {10000, 100000, 1000000};

    const char* orders[] = {"croissant", "décroissant", "mélangé"};
    out("membres      ordre         taille     lecture\n");
    for (std::size_t n : sizes) {
        for (int order = 0; order < 3; ++order) {
            std::string text = manifest_text(n, order);
            // The text is built before the clock starts and checked after it stops, so only
            // parse_json is timed.
            auto start = std::chrono::steady_clock::now();
            auto value = common::parse_json(text, false);
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A parse that lost members would look fast, so the number of members must match
            // before the time is printed.
            if (!value || (*value)["existing"].size() != n) {
                out("lecture en échec pour " + std::to_string(n) + " membres\n");
                return 1;
            }
            char line[160];
            std::string label = orders[order];
            // Padding counts code points because printf widths count bytes: "décroissant" has 11
            // characters in 12 bytes and gets 3 spaces. A label must not exceed 14 characters, as
            // the unsigned subtraction would wrap.
            label.append(14 - common::cp_length(label), ' ');
            std::snprintf(line, sizeof line, "%-12zu %s%7.1f Mo %8.3f s\n", n, label.c_str(),
                          static_cast<double>(text.size()) / 1e6, s);
            out(line);
        }
    }
    char peak[64];
    // One figure for the whole process, covering the text being parsed as well as the parsed
    // value.
    std::snprintf(peak, sizeof peak, "mémoire maximale du processus : %.0f Mo\n",
                  static_cast<double>(platform::peak_memory_bytes()) / 1e6);
    out(peak);
    return 0;
}
