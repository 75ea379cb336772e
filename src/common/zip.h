// A ZIP archive reader over zlib: the central directory, stored and deflated
// entries, each entry's CRC checked, and extraction below one folder.
//
// Everything in an archive is outside input: the number of entries, each
// entry's unpacked size and the total are capped before anything is
// unpacked, an entry that unpacks to more than it declares is refused, and
// entry names never leave the destination folder. Only plain files and
// folders are written; a link entry refuses the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavelin::common {

// Every reason an archive cannot be read or extracted; the text is French,
// fit for a log line.
struct zip_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct zip_limits {
    std::size_t max_entries = 10'000;
    std::uint64_t max_entry_size = 256ull << 20;  // unpacked bytes of one entry
    std::uint64_t max_total_size = 512ull << 20;  // unpacked bytes of all entries
};

struct zip_entry {
    std::string name;  // as stored, in UTF-8 (names not marked UTF-8 and not valid UTF-8 are code page 437)
    std::uint64_t size = 0;         // unpacked size, as declared
    std::uint64_t packed_size = 0;  // as declared
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint64_t header_offset = 0;
    bool is_folder = false;
    bool is_link = false;     // a symbolic link or another reparse point
    bool executable = false;  // a Unix entry with an execute bit
};

// The entries of the archive's central directory, in its order. Throws
// zip_error for a file that is not a ZIP archive, a damaged or truncated
// directory, an encrypted entry, a compression other than stored and
// deflated, an archive split over several disks or in the ZIP64 form, and
// one past the limits.
std::vector<zip_entry> zip_entries(const std::filesystem::path& archive, const zip_limits& limits = {});

// The "/"-separated relative path under which an entry is written below the
// destination folder. Backslashes separate too (as they would once written
// on Windows); a leading drive letter, leading separators and ".", ".." and
// empty pieces are dropped. The name is refused (no value) when it names a
// network share ("\\host\share"), holds a control character or one of
// : < > " | ? * after the drive letter, or has a piece that ends in a dot or
// a space or is a device name of Windows (CON, NUL, COM1, ...). "" when
// nothing is left: the entry is skipped.
std::optional<std::string> zip_confined_name(std::string_view name);

// Extracts every entry below `folder`, which should be a new folder of the
// caller's (nothing in it is a link). Every name is checked before anything
// is written. Returns the confined relative paths of the files written, in
// the archive's order. Throws zip_error as zip_entries does, and for a
// refused name, a link entry, an entry whose data is damaged (CRC, size,
// truncated data) or a file that cannot be written; files written before a
// failure stay.
std::vector<std::string> zip_extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                     const zip_limits& limits = {});

}  // namespace tavelin::common
