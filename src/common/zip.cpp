#include "common/zip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

#include "common/convert.h"
#include "common/text.h"
#include "common/text_case.h"

namespace tavelin::common {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
constexpr std::uint32_t SIG_END = 0x06054b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t BLOCK = 64 * 1024;
// No real package has a central directory this large; a bigger one is not read into memory.
constexpr std::uint64_t MAX_DIRECTORY_SIZE = 64ull << 20;

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Code page 437, the characters of bytes 0x80 to 0xFF: the encoding of names
// that are not marked UTF-8.
constexpr std::array<char16_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

std::string from_cp437(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            append_utf8(out, CP437_HIGH[c - 0x80]);
    }
    return out;
}

std::string in_quotes(std::string_view name) { return "« " + replace_invalid_utf8(name) + " »"; }

// The archive file, read at given offsets.
class archive_file {
public:
    explicit archive_file(const fs::path& path) : in_(path, std::ios::binary) {
        if (!in_) throw zip_error("paquet illisible : " + path_text(path));
        in_.seekg(0, std::ios::end);
        auto end = in_.tellg();
        if (end < 0) throw zip_error("paquet illisible : " + path_text(path));
        size_ = static_cast<std::uint64_t>(end);
    }
    std::uint64_t size() const { return size_; }

    void read(std::uint64_t offset, void* out, std::size_t n) {
        if (offset > size_ || n > size_ - offset) throw zip_error("archive ZIP tronquée");
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_ || static_cast<std::size_t>(in_.gcount()) != n) throw zip_error("lecture de l'archive ZIP impossible");
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct directory {
    std::vector<zip_entry> entries;
    std::uint64_t start = 0;  // where the central directory begins: every entry's data lies before it
};

directory read_directory(archive_file& file, const zip_limits& limits) {
    // The end record lies in the last 22 bytes plus at most a 65,535-byte comment.
    std::uint64_t tail_size = std::min<std::uint64_t>(file.size(), END_SIZE + 0xFFFF);
    if (tail_size < END_SIZE) throw zip_error("ce n'est pas une archive ZIP");
    std::vector<unsigned char> tail(static_cast<std::size_t>(tail_size));
    std::uint64_t tail_at = file.size() - tail_size;
    file.read(tail_at, tail.data(), tail.size());
    std::optional<std::size_t> end_at;
    for (std::size_t i = tail.size() - END_SIZE + 1; i-- > 0;) {
        if (u32(&tail[i]) == SIG_END && i + END_SIZE + u16(&tail[i + 20]) <= tail.size()) {
            end_at = i;
            break;
        }
    }
    if (!end_at) throw zip_error("ce n'est pas une archive ZIP");
    const unsigned char* end = &tail[*end_at];
    std::uint16_t disk = u16(end + 4), directory_disk = u16(end + 6);
    std::uint16_t on_disk = u16(end + 8), count = u16(end + 10);
    std::uint32_t directory_size = u32(end + 12), directory_at = u32(end + 16);
    if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_at == 0xFFFFFFFF)
        throw zip_error("archive ZIP64 non prise en charge");
    if (disk != 0 || directory_disk != 0 || on_disk != count) throw zip_error("archive ZIP en plusieurs parties non prise en charge");
    if (count > limits.max_entries)
        throw zip_error("archive refusée : " + std::to_string(count) + " entrées (au plus " +
                        std::to_string(limits.max_entries) + ")");
    std::uint64_t end_offset = tail_at + *end_at;
    if (std::uint64_t(directory_at) + directory_size > end_offset) throw zip_error("répertoire de l'archive ZIP endommagé");
    if (directory_size > MAX_DIRECTORY_SIZE) throw zip_error("répertoire de l'archive ZIP trop grand");

    std::vector<unsigned char> dir(directory_size);
    file.read(directory_at, dir.data(), dir.size());
    directory out;
    out.start = directory_at;
    std::uint64_t total = 0;
    std::size_t pos = 0;
    for (std::uint16_t k = 0; k < count; ++k) {
        if (dir.size() - pos < CENTRAL_SIZE || u32(&dir[pos]) != SIG_CENTRAL)
            throw zip_error("répertoire de l'archive ZIP endommagé");
        const unsigned char* h = &dir[pos];
        std::uint16_t made_by = u16(h + 4), flags = u16(h + 8), method = u16(h + 10);
        std::uint32_t crc = u32(h + 16), packed = u32(h + 20), size = u32(h + 24);
        std::uint16_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        std::uint32_t external = u32(h + 38), offset = u32(h + 42);
        std::size_t record = CENTRAL_SIZE + name_len + extra_len + comment_len;
        if (dir.size() - pos < record) throw zip_error("répertoire de l'archive ZIP endommagé");

        zip_entry e;
        std::string_view raw(reinterpret_cast<const char*>(h + CENTRAL_SIZE), name_len);
        if (flags & FLAG_UTF8) {
            if (!is_valid_utf8(raw)) throw zip_error("nom d'entrée illisible : " + in_quotes(raw));
            e.name = std::string(raw);
        } else {
            e.name = is_valid_utf8(raw) ? std::string(raw) : from_cp437(raw);
        }
        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF)
            throw zip_error("archive ZIP64 non prise en charge");
        if (flags & FLAG_ENCRYPTED) throw zip_error("entrée chiffrée refusée : " + in_quotes(e.name));
        e.size = size;
        e.packed_size = packed;
        e.crc32 = crc;
        e.method = method;
        e.header_offset = offset;
        unsigned host = made_by >> 8;
        std::uint32_t unix_mode = external >> 16;
        bool unix_host = host == 3 || host == 19;  // Unix, OS X
        e.is_folder = ends_with(e.name, "/") || ends_with(e.name, "\\") || (external & 0x10) != 0 ||
                      (unix_host && (unix_mode & 0xF000) == 0x4000);
        e.is_link = (unix_host && (unix_mode & 0xF000) == 0xA000) || (external & 0x400) != 0;
        e.executable = unix_host && (unix_mode & 0111) != 0;
        if (!e.is_folder && method != 0 && method != 8)
            throw zip_error("méthode de compression non prise en charge (" + std::to_string(method) + ") : " + in_quotes(e.name));
        if (!e.is_folder) {
            if (e.size > limits.max_entry_size)
                throw zip_error("archive refusée : l'entrée " + in_quotes(e.name) + " dépasse " +
                                std::to_string(limits.max_entry_size) + " octets une fois décompressée");
            total += e.size;
            if (total > limits.max_total_size)
                throw zip_error("archive refusée : plus de " + std::to_string(limits.max_total_size) +
                                " octets une fois décompressée");
        }
        out.entries.push_back(std::move(e));
        pos += record;
    }
    return out;
}

struct inflater {
    z_stream zs{};
    bool open = false;
    inflater() {
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw zip_error("décompression impossible (zlib)");
        open = true;
    }
    ~inflater() {
        if (open) inflateEnd(&zs);
    }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;
};

// Unpacks one entry into `destination`, checking its size and CRC as it goes.
void extract_entry(archive_file& file, const directory& dir, const zip_entry& e, const fs::path& destination) {
    unsigned char local[LOCAL_SIZE];
    file.read(e.header_offset, local, LOCAL_SIZE);
    if (u32(local) != SIG_LOCAL) throw zip_error("entrée endommagée : " + in_quotes(e.name));
    std::uint64_t data_at = e.header_offset + LOCAL_SIZE + u16(local + 26) + u16(local + 28);
    if (data_at > dir.start || e.packed_size > dir.start - data_at)
        throw zip_error("entrée tronquée : " + in_quotes(e.name));
    if (e.method == 0 && e.packed_size != e.size) throw zip_error("entrée endommagée : " + in_quotes(e.name));

    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out) throw zip_error("écriture impossible : " + path_text(destination));
    std::vector<unsigned char> in_buf(BLOCK), out_buf(BLOCK);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t read = 0, written = 0;
    auto emit = [&](const unsigned char* p, std::size_t n) {
        written += n;
        if (written > e.size) throw zip_error("entrée plus grande que sa taille annoncée : " + in_quotes(e.name));
        crc = crc32(crc, p, static_cast<uInt>(n));
        out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
        if (!out) throw zip_error("écriture impossible : " + path_text(destination));
    };
    auto next_block = [&] {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, e.packed_size - read));
        file.read(data_at + read, in_buf.data(), n);
        read += n;
        return n;
    };
    bool finished = false;
    if (e.method == 0) {
        while (read < e.packed_size) emit(in_buf.data(), next_block());
        finished = true;
    } else {
        inflater z;
        while (!finished) {
            if (z.zs.avail_in == 0 && read < e.packed_size) {
                z.zs.avail_in = static_cast<uInt>(next_block());
                z.zs.next_in = in_buf.data();
            }
            z.zs.next_out = out_buf.data();
            z.zs.avail_out = static_cast<uInt>(out_buf.size());
            int rc = inflate(&z.zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                finished = true;
            else if (rc == Z_BUF_ERROR && z.zs.avail_in == 0 && read >= e.packed_size)
                break;  // the data ends before the stream does
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                throw zip_error("données compressées endommagées : " + in_quotes(e.name));
            emit(out_buf.data(), out_buf.size() - z.zs.avail_out);
        }
    }
    if (!finished) throw zip_error("données compressées tronquées : " + in_quotes(e.name));
    if (written != e.size) throw zip_error("entrée plus petite que sa taille annoncée : " + in_quotes(e.name));
    if (crc != e.crc32) throw zip_error("entrée endommagée (CRC) : " + in_quotes(e.name));
    out.close();
    if (!out) throw zip_error("écriture impossible : " + path_text(destination));
}

bool is_device_name(std::string_view piece) {
    std::string base = to_lower(piece.substr(0, piece.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" || base == "conout$")
        return true;
    if (base.size() >= 4 && (starts_with(base, "com") || starts_with(base, "lpt"))) {
        std::string_view digit = std::string_view(base).substr(3);
        return digit == "0" || (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
               digit == "\xC2\xB2" || digit == "\xC2\xB3";
    }
    return false;
}

}  // namespace

std::vector<zip_entry> zip_entries(const std::filesystem::path& archive, const zip_limits& limits) {
    archive_file file(archive);
    return read_directory(file, limits).entries;
}

std::optional<std::string> zip_confined_name(std::string_view name) {
    std::string text = replace_all(name, "\\", "/");
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    // \\host\share\..., and the \\?\ and \\.\ forms: another place than the folder.
    if (starts_with(text, "//")) return std::nullopt;
    std::string_view rest = text;
    if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        rest.remove_prefix(2);
    std::string out;
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (piece.empty() || piece == "." || piece == "..") continue;
        if (piece.find_first_of(":<>\"|?*") != std::string_view::npos) return std::nullopt;
        // Windows drops a final dot or space: ".. " would become "..".
        if (piece.back() == '.' || piece.back() == ' ') return std::nullopt;
        if (is_device_name(piece)) return std::nullopt;
        if (!out.empty()) out += '/';
        out += piece;
    }
    return out;
}

std::vector<std::string> zip_extract(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                     const zip_limits& limits) {
    archive_file file(archive);
    directory dir = read_directory(file, limits);

    // Every name is judged before the first byte is written.
    std::vector<std::string> targets;
    for (const zip_entry& e : dir.entries) {
        if (e.is_link) throw zip_error("lien refusé dans l'archive : " + in_quotes(e.name));
        auto confined = zip_confined_name(e.name);
        if (!confined) throw zip_error("nom d'entrée refusé : " + in_quotes(e.name));
        targets.push_back(std::move(*confined));
    }

    std::vector<std::string> written;
    for (std::size_t k = 0; k < dir.entries.size(); ++k) {
        const zip_entry& e = dir.entries[k];
        const std::string& rel = targets[k];
        if (rel.empty()) continue;
        fs::path target = folder / u8path(rel);
        std::error_code ec;
        if (e.is_folder) {
            fs::create_directories(target, ec);
            if (ec || !fs::is_directory(target, ec)) throw zip_error("création du dossier impossible : " + path_text(target));
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec || !fs::is_directory(target.parent_path(), ec))
            throw zip_error("création du dossier impossible : " + path_text(target.parent_path()));
        extract_entry(file, dir, e, target);
        if (e.executable)
            fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
        written.push_back(rel);
    }
    return written;
}

}  // namespace tavelin::common
