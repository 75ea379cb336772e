// tavelin-bench-push: what the deliverable push costs on the machine when
// nothing has changed, which is the common case: the walk of a challenge
// folder at the candidate cap, and the fingerprint of every candidate (read
// whole, then SHA-1 of the git blob), plus the Base64 of one full batch.
// The network is left out: an unchanged folder sends one small request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/base64.h"
#include "common/convert.h"
#include "common/text.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process_stats.h"
#include "workfolders/deliverable_push.h"

namespace fs = std::filesystem;
using namespace tavelin;

namespace {

constexpr const char* k_usage = "usage : tavelin-bench-push [--data DOSSIER] [--files N] [--size-kb K] [--reps R]\n";

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// N files of K KiB in three levels, the same bytes on every build.
void generate(const fs::path& root, int files, int size_kb) {
    // The buffer is allocated once and refilled for each file.
    std::string content(static_cast<std::size_t>(size_kb) * 1024, '\0');
    for (int i = 0; i < files; ++i) {
        // Byte k of file i is (31k + 7i) mod 256, so file 1 begins 7, 38. Neighbouring files
        // differ, and the contents come round again only every 256 files: files 0 and 256 are
        // alike.
        for (std::size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>((k * 31 + i * 7) & 0xFF);
        // File 14 goes to lot-4/sous-2. As 10 and 3 have no common factor, thirty files or more
        // fill thirty folders.
        fs::path dir = root / std::string("lot-").append(std::to_string(i % 10)) /
                       std::string("sous-").append(std::to_string(i % 3));
        fs::create_directories(dir);
        std::string name = std::string("f").append(std::to_string(i)).append(".bin");
        std::FILE* f = std::fopen(common::path_text(dir / name).c_str(), "wb");
        if (!f) throw std::runtime_error("écriture impossible dans " + common::path_text(dir));
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = platform::command_line(argc, argv);
    // By default the data lies in bench-data, beside the folder that holds the executable.
    fs::path data = platform::executable_path().parent_path().parent_path() / "bench-data";
    int files = 300, size_kb = 1024, reps = 3;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Moves the loop's own index on to the value, so the next turn starts after it. A missing
        // value ends the program with code 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                platform::write_stderr(k_usage);
                std::exit(2);
            }
            return args[++i];
        };
        // Zero is refused as well as text: with no repetition the best times would keep their
        // starting values, and with no bytes there would be no rate to show.
        auto number = [&](const std::string& v) {
            auto n = common::parse_int(v);
            if (!n || *n < 1) {
                platform::write_stderr(k_usage);
                std::exit(2);
            }
            return static_cast<int>(*n);
        };
        if (args[i] == "--data")
            data = common::u8path(next());
        else if (args[i] == "--files")
            files = number(next());
        else if (args[i] == "--size-kb")
            size_kb = number(next());
        else if (args[i] == "--reps")
            reps = number(next());
        else {
            platform::write_stderr(k_usage);
            return args[i] == "-h" || args[i] == "--help" ? 0 : 2;
        }
    }
    // The count and size are part of the name, depot-300x1024k by default, so another choice of
    // options gets its own folder and an earlier one is used again as it is.
    fs::path root = data / ("depot-" + std::to_string(files) + "x" + std::to_string(size_kb) + "k");
    // The marker "fait" is written last. A folder without it comes from a generation that did not
    // finish, and is deleted and made again.
    if (!fs::exists(root / "fait")) {
        fs::remove_all(root);
        generate(root, files, size_kb);
        std::fclose(std::fopen(common::path_text(root / "fait").c_str(), "wb"));
    }

    double walk_best = 1e9, hash_best = 1e9, hash_cpu_best = 1e9;
    std::uint64_t bytes = 0;
    std::size_t candidates = 0;
    // Walk, hash and CPU each keep their own minimum, so the three figures printed may come from
    // different repetitions.
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        workfolders::push_collection found = workfolders::_push_collect(root);
        walk_best = std::min(walk_best, seconds_since(t0));
        candidates = found.candidates.size();

        // Read after the walk, so the processor time covers the reading and hashing only, like the
        // wall time restarted on the next line.
        std::int64_t cpu0 = platform::process_cpu_us();
        t0 = std::chrono::steady_clock::now();
        // Reset in each repetition: the rate divides the bytes of one pass by the time of one
        // pass.
        bytes = 0;
        for (const auto& c : found.candidates) {
            platform::file_content content = platform::read_file_capped(c.path, workfolders::PUSH_MAX_FILE);
            // A candidate with no content returned is left out of both the hash and the byte
            // count.
            if (!content.bytes) continue;
            bytes += content.bytes->size();
            // A SHA-1 in hexadecimal has 40 digits. The test also makes use of the result, so the
            // call has an effect the program depends on.
            if (workfolders::_blob_sha(*content.bytes).size() != 40) return 1;
        }
        hash_best = std::min(hash_best, seconds_since(t0));
        hash_cpu_best = std::min(hash_cpu_best, static_cast<double>(platform::process_cpu_us() - cpu0) / 1e6);
    }

    std::string batch(workfolders::PUSH_MAX_BATCH, 'b');
    double b64_best = 1e9;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        // Padded Base64 writes 4 characters for each group of 3 bytes, rounded up: 5 bytes give (5
        // + 2) / 3 = 2 groups, so 8 characters.
        if (common::base64_encode(batch).size() != (batch.size() + 2) / 3 * 4) return 1;
        b64_best = std::min(b64_best, seconds_since(t0));
    }

    // The sizes asked for are in KiB but the report is in millions of bytes: 300 files of 1024 KiB
    // are 314.6 Mo.
    double mbytes = static_cast<double>(bytes) / 1e6;
    platform::write_stdout("dossier : " + common::path_text(root) + "\n" + std::to_string(candidates) +
                           " candidat(s), " + fixed(mbytes, 1) + " Mo\n" +
                           "parcours            : " + fixed(walk_best * 1000, 1) + " ms\n" +
                           "empreintes (lecture + SHA-1) : " + fixed(hash_best, 3) + " s, " +
                           fixed(mbytes / hash_best, 0) + " Mo/s (temps processeur " + fixed(hash_cpu_best, 3) +
                           " s)\n" + "Base64 d'un lot de 5 Mio : " + fixed(b64_best * 1000, 1) + " ms\n" +
                           "mémoire de pointe : " + fixed(static_cast<double>(platform::peak_memory_bytes()) / 1e6, 1) +
                           " Mo\n");
    return 0;
}
