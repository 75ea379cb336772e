// Putting the program in the install directory: what is copied from the
// folder of the running executable, how (files with their times, folders
// merged, several passes while the tray lets go), and under which name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavelin::install {

inline constexpr int COPY_PASSES = 6;

void pause_1_5_s();
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
// File names compared as Windows does, regardless of case.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

// What the installer copies from the folder of the running executable: the
// executable itself and, when they lie beside it, the folders the program
// reads there. Nothing else of that folder (it may be Downloads).
std::vector<std::filesystem::path> program_entries(const std::filesystem::path& exe);

// One pass of the installer's copy of the program into `idir`; the text of
// its first failure, naming the file that could not be written (or read).
std::optional<std::string> copy_program(const std::filesystem::path& exe, const std::filesystem::path& idir);

// Copies the program into `idir` in up to COPY_PASSES passes, stopping the
// tray before each pass after the first; the last failure's text when every
// pass failed.
std::optional<std::string> copy_with_passes(const std::filesystem::path& exe, const std::filesystem::path& idir);

// The installed program's path once copied: the installer's copy
// (TavelinSetup.exe) renamed to Tavelin.exe; the copy's own name when it
// cannot be renamed.
std::filesystem::path name_installed_program(const std::filesystem::path& running, const std::filesystem::path& idir);

}  // namespace tavelin::install
