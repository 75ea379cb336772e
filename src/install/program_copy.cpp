#include "install/program_copy.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/convert.h"
#include "common/text_case.h"
#include "install/shell_integration.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace tavelin::install {

namespace fs = std::filesystem;

void pause_1_5_s() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool same_file_name(const fs::path& a, const fs::path& b) {
    return common::to_lower(common::path_text(a.filename())) == common::to_lower(common::path_text(b.filename()));
}

namespace {

// The folders beside the executable that the program reads: its images (the
// zone data is inside the program).
const char* const PROGRAM_FOLDERS[] = {"assets"};

// A copy that failed: the file and the system's reason.
struct copy_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One file copied with its content and its modification time. A failure
// names the file that could not be written, or the one that could not be
// read when that is the cause.
void copy_one(const fs::path& from, const fs::path& to) {
    if (auto failure = platform::copy_file_keeping_time(from, to)) {
        bool readable = static_cast<bool>(platform::open_for_reading(from));
        throw copy_failure(common::path_text(readable ? to : from) + " : " + *failure);
    }
}

// The folder's content merged into `to`: files of the same name replaced,
// other files left.
void merge_folder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    auto entries = platform::list_folder(from);
    if (!entries) throw copy_failure(common::path_text(from) + " : dossier illisible");
    for (const auto& e : *entries) {
        if (e.is_link) continue;
        fs::path target = to / e.path.filename();
        if (e.is_folder)
            merge_folder(e.path, target);
        else
            copy_one(e.path, target);
    }
}

std::string failure_text(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e)) {
        std::string where = common::path_text(fe->path1());
        return (where.empty() ? "" : where + " : ") + fe->code().message();
    }
    return e.what();
}

}  // namespace

std::optional<std::string> copy_with_passes(const fs::path& exe, const fs::path& idir) {
    std::string last;
    for (int pass = 1; pass <= COPY_PASSES; ++pass) {
        if (pass > 1) {
            kill_tray();
            pause_1_5_s();
        }
        auto failure = copy_program(exe, idir);
        if (!failure) return std::nullopt;
        last = *failure;
    }
    return last;
}

std::vector<fs::path> program_entries(const fs::path& exe) {
    std::vector<fs::path> entries{exe};
    std::error_code ec;
    for (const char* folder : PROGRAM_FOLDERS) {
        fs::path beside = exe.parent_path() / folder;
        if (fs::is_directory(beside, ec)) entries.push_back(beside);
    }
    return entries;
}

std::optional<std::string> copy_program(const fs::path& exe, const fs::path& idir) {
    try {
        for (const auto& entry : program_entries(exe)) {
            fs::path target = idir / entry.filename();
            if (fs::is_directory(entry))
                merge_folder(entry, target);
            else
                copy_one(entry, target);
        }
        return std::nullopt;
    } catch (const std::exception& e) {
        return failure_text(e);
    }
}

fs::path name_installed_program(const fs::path& running, const fs::path& idir) {
    fs::path exe = idir / PROGRAM_FILE;
    // The installer's copy (TavelinSetup.exe) becomes Tavelin.exe.
    fs::path copy = idir / running.filename();
    std::error_code ec;
    if (!same_file_name(running, exe) && fs::exists(copy, ec)) {
        std::error_code rename_ec;
        if (fs::exists(exe, ec)) fs::remove(exe, rename_ec);
        if (!rename_ec) fs::rename(copy, exe, rename_ec);
        if (rename_ec) exe = copy;
    }
    return exe;
}

}  // namespace tavelin::install
