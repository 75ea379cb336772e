// tavelin-bench-sha256: the SHA-256 of an update package as the update
// computes it (_sha256_fichier, 1 MiB blocks from disk), its speed and the
// process's peak memory, which must stay far below the package's size.
//
//   tavelin-bench-sha256 [--file FICHIER] [--size-mb N]
//
// Without --file a package of N MB (100 by default) of pseudo-random bytes is
// written first into build/<dir>/bench-data, 1 MiB at a time.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/process_stats.h"
#include "update/self_update.h"

namespace fs = std::filesystem;
using namespace tavelin;

namespace {

void out(const std::string& s) { platform::write_stdout(s); }

std::string mib(std::int64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f Mio", static_cast<double>(bytes) / (1 << 20));
    return buf;
}

bool write_package(const fs::path& path, std::uint64_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size && f;) {
        for (auto& c : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = static_cast<char>(x);
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        f.write(block.data(), static_cast<std::streamsize>(n));
        done += n;
    }
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    fs::path file;
    long long size_mb = 100;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--file" && i + 1 < args.size()) {
            file = common::u8path(args[++i]);
        } else if (args[i] == "--size-mb" && i + 1 < args.size()) {
            size_mb = common::parse_int(args[++i]).value_or(0);
        } else {
            out("usage : tavelin-bench-sha256 [--file FICHIER] [--size-mb N]\n");
            return args[i] == "-h" || args[i] == "--help" ? 0 : 2;
        }
    }
    if (file.empty()) {
        if (size_mb <= 0) {
            out("--size-mb : nombre positif attendu\n");
            return 2;
        }
        fs::path data = platform::executable_path().parent_path().parent_path() / "bench-data";
        fs::create_directories(data);
        file = data / ("paquet-" + std::to_string(size_mb) + "mo.zip");
        std::error_code ec;
        if (fs::file_size(file, ec) != static_cast<std::uintmax_t>(size_mb) << 20 &&
            !write_package(file, static_cast<std::uint64_t>(size_mb) << 20)) {
            out("écriture impossible : " + common::path_text(file) + "\n");
            return 1;
        }
    }

    std::int64_t before = platform::peak_memory_bytes();
    auto start = std::chrono::steady_clock::now();
    std::string digest = update::_sha256_fichier(file);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::int64_t after = platform::peak_memory_bytes();
    double mb = static_cast<double>(fs::file_size(file)) / 1e6;

    char line[160];
    std::snprintf(line, sizeof line, "%.1f Mo en %.2f s (%.0f Mo/s)\n", mb, seconds, mb / seconds);
    out(common::path_text(file) + "\nsha256 " + digest + "\n" + line);
    out("pic mémoire du processus : " + mib(before) + " avant, " + mib(after) + " après (+" + mib(after - before) + ")\n");
    return 0;
}
