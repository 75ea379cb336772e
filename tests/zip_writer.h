// A small ZIP writer for the tests: any entry name, stored or deflated data,
// Unix modes (links, executables), and deliberate faults (a wrong CRC, a
// false size), so that a test builds exactly the archive that shows a fault.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace tavelin::testing_support {

// Builds a ZIP archive in memory from a list of entries and writes it to disk. One pass over the
// entries grows two strings side by side: the local headers with their data, and the central
// directory that points back at them. Joined in that order and closed by an end record, they form
// the archive. Override fields replace computed values in both headers and are not checked, so
// contradictory archives come out as asked.
struct zip_item {
    std::string name = {};
    std::string data = {};
    bool deflate = true;
    std::optional<std::uint32_t> unix_mode = {};      // stored as made on Unix with this mode (0120777: a link)
    std::optional<std::uint32_t> crc = {};            // a CRC other than the data's
    std::optional<std::uint32_t> declared_size = {};  // an unpacked size other than the data's
    std::uint16_t flags = 0x0800;                // UTF-8 names
};

inline std::string deflate_raw(const std::string& data) {
    z_stream zs{};
    // Negative window bits give a raw deflate stream without zlib header or checksum, which is
    // what ZIP method 8 holds.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized to zlib's worst case, so the single Z_FINISH call below can complete; any result but
    // Z_STREAM_END is thrown as an error.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    // Runs before the result check so that the zlib state is freed on the throwing path too.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

inline std::string make_zip(const std::vector<zip_item>& items) {
    // Little-endian, low byte first; bits above the low 16 are dropped.
    auto put16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    std::string body, directory;
    for (const zip_item& it : items) {
        std::string packed = it.deflate ? deflate_raw(it.data) : it.data;
        // Taken over the unpacked data, even when the entry is deflated.
        std::uint32_t crc = it.crc.value_or(
            static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(it.data.data()), static_cast<uInt>(it.data.size()))));
        std::uint32_t size = it.declared_size.value_or(static_cast<std::uint32_t>(it.data.size()));
        std::uint16_t method = it.deflate ? 8 : 0;
        // Must be read before this entry's header is appended: body starts the archive, so its
        // length here is the header's file offset.
        std::uint32_t offset = static_cast<std::uint32_t>(body.size());

        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, it.flags);
        put16(body, method);
        put32(body, 0);  // time and date
        put32(body, crc);
        // The true packed length even when declared_size is set; only the unpacked size can be
        // made false.
        put32(body, static_cast<std::uint32_t>(packed.size()));
        put32(body, size);
        put16(body, static_cast<std::uint32_t>(it.name.size()));
        put16(body, 0);
        // Copied byte for byte, so duplicate names or names with path parts go in unchanged.
        body += it.name;
        body += packed;

        put32(directory, 0x02014b50);
        // The high byte names the host system, 3 for Unix, and tells readers that the attributes
        // below carry a mode; the low byte is version 2.0.
        put16(directory, it.unix_mode ? (3u << 8) | 20 : 20);
        put16(directory, 20);
        put16(directory, it.flags);
        put16(directory, method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(packed.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(it.name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // The Unix mode sits in the upper half: 0120777 is 0xA1FF, stored as 0xA1FF0000.
        put32(directory, it.unix_mode ? *it.unix_mode << 16 : 0);
        put32(directory, offset);
        directory += it.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(items.size()));
    put16(end, static_cast<std::uint32_t>(items.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    // The directory follows body directly, so body's length is its offset. An empty list still
    // yields a 22-byte archive, this record alone.
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, 0);
    return body + directory + end;
}

inline void write_zip(const std::filesystem::path& path, const std::vector<zip_item>& items) {
    write_text(path, make_zip(items));
}

}  // namespace tavelin::testing_support
