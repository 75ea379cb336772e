// What Windows reads of Tavelin.exe before it runs a line of it: the
// manifest, the version Explorer shows and the icon of the shortcuts, read
// here from the file with a small reader of the PE format of our own.
#include <gtest/gtest.h>

#include <build_settings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/text.h"
#include "harness.h"
#include "platform/files.h"

namespace tavelin::e2e {
namespace {

// Checks the manifest, version and icons embedded in the built Windows program by parsing the
// file's bytes. SetUp hands those bytes to pe_resources, whose constructor walks headers, sections
// and the resource tree once and copies the numbered leaves into a map, so the tests only do
// lookups. Version data then goes through read_block, which flattens nested blocks into a
// version_info. A build that reports a problem skips the tests, while a malformed file makes the
// reader throw.
constexpr std::uint32_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;

// The resources of a PE file with numeric type and name: (type, name) to data.
class pe_resources {
public:
    explicit pe_resources(std::string file) : f_(std::move(file)) {
        std::uint32_t pe = u32(0x3C);
        // The explicit length 4 keeps the two NUL bytes; built from the bare literal, the string
        // would stop at "PE".
        if (f_.compare(pe, 4, std::string("PE\0\0", 4)) != 0) throw std::runtime_error("pas un fichier PE");
        std::uint16_t sections = u16(pe + 6), optional_size = u16(pe + 20);
        // 4 bytes of signature and 20 of file header come before the optional header.
        std::size_t opt = pe + 24;
        // The check matters for the next offset: the data directories start at 112 in the 64-bit
        // layout but at 96 in the 32-bit one.
        if (u16(opt) != 0x20B) throw std::runtime_error("pas un programme 64 bits");
        std::uint32_t rsrc_rva = u32(opt + 112 + 2 * 8);  // the third data directory
        for (std::size_t s = 0, at = opt + optional_size; s < sections; ++s, at += 40)
            sections_.push_back({u32(at + 12), std::max(u32(at + 8), u32(at + 16)), u32(at + 20)});
        if (!rsrc_rva) return;
        // Must be set before entries() is called, since child positions in the tree are relative
        // to it.
        base_ = offset(rsrc_rva);
        for (auto [type, type_dir] : entries(base_))
            for (auto [name, name_dir] : entries(type_dir))
                for (auto [lang, leaf] : entries(name_dir)) {
                    (void)lang;
                    // Unlike the directory offsets, a leaf holds an address in the loaded image,
                    // so it goes through the section table.
                    std::size_t data = offset(u32(leaf));
                    // The language is not part of the key: if a resource exists in several, the
                    // last one read wins.
                    res_[{type, name}] = f_.substr(data, u32(leaf + 4));
                }
    }

    const std::string* find(std::uint32_t type, std::uint32_t name) const {
        auto it = res_.find({type, name});
        return it == res_.end() ? nullptr : &it->second;
    }
    std::vector<std::uint32_t> names_of(std::uint32_t type) const {
        std::vector<std::uint32_t> out;
        // The map is ordered by type then name, so the ids come out ascending and front() is the
        // lowest.
        for (const auto& [key, data] : res_)
            if (key.first == type) out.push_back(key.second);
        return out;
    }

private:
    struct section {
        std::uint32_t rva, size, raw;
    };
    std::uint16_t u16(std::size_t at) const {
        if (at + 2 > f_.size()) throw std::runtime_error("fichier tronqué");
        // Without the unsigned casts, a byte of 0x80 or more would sign-extend and spoil the high
        // bits.
        return static_cast<std::uint16_t>(static_cast<unsigned char>(f_[at]) | static_cast<unsigned char>(f_[at + 1]) << 8);
    }
    std::uint32_t u32(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; }
    // Turns a loaded address into a file position: with a section at rva 0x5000 and raw 0x2400,
    // 0x5010 gives 0x2410.
    std::size_t offset(std::uint32_t rva) const {
        for (const auto& s : sections_)
            if (rva >= s.rva && rva < s.rva + s.size) return rva - s.rva + s.raw;
        throw std::runtime_error("adresse hors des sections");
    }
    // The entries of a directory with numeric ids: (id, where the child is);
    // named entries are skipped.
    std::vector<std::pair<std::uint32_t, std::size_t>> entries(std::size_t dir) const {
        std::vector<std::pair<std::uint32_t, std::size_t>> out;
        // Named entries come before numbered ones in the same array, so the loop must run over
        // both counts to reach the ids.
        std::size_t named = u16(dir + 12), ids = u16(dir + 14);
        for (std::size_t k = 0; k < named + ids; ++k) {
            std::uint32_t name = u32(dir + 16 + 8 * k), to = u32(dir + 20 + 8 * k);
            if (name & 0x80000000u) continue;
            out.emplace_back(name, base_ + (to & 0x7FFFFFFFu));
        }
        return out;
    }

    std::string f_;
    std::vector<section> sections_;
    std::size_t base_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> res_;
};

// Reads past the end throw std::out_of_range through at(), so a truncated resource fails the test.
std::uint16_t le16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s.at(at)) | static_cast<unsigned char>(s.at(at + 1)) << 8);
}
std::uint32_t le32(const std::string& s, std::size_t at) { return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16; }

// The version resource: its fixed numbers and every string of its tables,
// keyed "TABLE/Name".
struct version_info {
    std::uint32_t file_ms = 0, file_ls = 0, product_ms = 0, product_ls = 0;
    std::map<std::string, std::string> strings;
};

// Leaves at just past the terminating NUL, or at the end of the data if there is none; read_block
// relies on this to find the value.
std::string utf16_at(const std::string& s, std::size_t& at) {
    std::u16string out;
    while (at + 1 < s.size()) {
        char16_t c = le16(s, at);
        at += 2;
        if (!c) break;
        out.push_back(c);
    }
    return common::from_utf16(out);
}

// One block: length, value length, type, key, value, children (all 4-aligned).
void read_block(const std::string& s, std::size_t at, const std::string& table, version_info& v) {
    std::size_t end = at + le16(s, at), value_len = le16(s, at + 2), type = le16(s, at + 4);
    std::size_t p = at + 6;
    std::string key = utf16_at(s, p);
    // Padding counts from the start of the resource. For the root, 6 header bytes and 32 of key
    // end at 38, so the value starts at 40.
    p = (p + 3) & ~std::size_t{3};
    if (key == "VS_VERSION_INFO") {
        EXPECT_EQ(le32(s, p), 0xFEEF04BDu);
        v.file_ms = le32(s, p + 8), v.file_ls = le32(s, p + 12);
        v.product_ms = le32(s, p + 16), v.product_ls = le32(s, p + 20);
    } else if (type == 1 && !table.empty() && value_len) {
        // A copy, so that p stays at the start of the value and the skip below uses the declared
        // length.
        std::size_t q = p;
        v.strings[table + "/" + key] = utf16_at(s, q);
    }
    // Text values are measured in 16-bit units, binary ones in bytes: "Tavelin" with its NUL
    // counts 8 and takes 16 bytes.
    p += type == 1 ? 2 * value_len : value_len;
    p = (p + 3) & ~std::size_t{3};
    // An eight-character key such as 040C04B0 names a string table and becomes the prefix of the
    // strings below it; other blocks pass on the prefix they received.
    std::string child_table = key.size() == 8 && key != "VarFileInfo" ? key : table;
    while (p + 6 <= end && p < s.size()) {
        std::size_t len = le16(s, p);
        // A zero length would leave p where it is and the loop would never end.
        if (!len) break;
        read_block(s, p, child_table, v);
        // A child's length leaves out the padding after it: one at 152 with length 50 puts the
        // next at 204.
        p = (p + len + 3) & ~std::size_t{3};
    }
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        program p = program_of(build::windows);
        if (!p.problem.empty()) GTEST_SKIP() << p.problem;
        auto bytes = platform::read_file(p.path);
        // A fatal failure here keeps the test body from running, so the tests can use res without
        // checking it.
        ASSERT_TRUE(bytes) << p.path;
        res = std::make_unique<pe_resources>(*bytes);
    }
    std::unique_ptr<pe_resources> res;
};

TEST_F(ProgramResources, ManifestDeclaresRightsStylesDensityAndSystems) {
    const std::string* m = res->find(RT_MANIFEST, 1);
    ASSERT_TRUE(m);
    for (const char* wanted : {
             R"(level="asInvoker")",
             R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
             ">true/pm</dpiAware>",
             ">PerMonitorV2, PerMonitor</dpiAwareness>",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
         }) {
        std::string text = common::collapse_spaces(*m);
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
    }
}

TEST_F(ProgramResources, VersionIsTheBuildsVersion) {
    const std::string* data = res->find(RT_VERSION, 1);
    ASSERT_TRUE(data);
    version_info v;
    read_block(*data, 0, "", v);
    const std::string version = ::tavelin::build::app_version;
    std::uint32_t parts[3] = {};
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]), 3) << version;
    // Each number packs two 16-bit parts: 1.4.2 gives 0x00010004 here and 0x00020000 below.
    EXPECT_EQ(v.file_ms, parts[0] << 16 | parts[1]);
    EXPECT_EQ(v.file_ls, parts[2] << 16);
    EXPECT_EQ(v.product_ms, v.file_ms);
    EXPECT_EQ(v.product_ls, v.file_ls);
    // A missing key makes operator[] insert an empty string, which shows up as a mismatch.
    EXPECT_EQ(v.strings["040C04B0/FileVersion"], version);
    EXPECT_EQ(v.strings["040C04B0/ProductVersion"], version);
    EXPECT_EQ(v.strings["040C04B0/ProductName"], "Tavelin");
    EXPECT_EQ(v.strings["040C04B0/CompanyName"], "Ostrane");
    EXPECT_EQ(v.strings["040C04B0/OriginalFilename"], "Tavelin.exe");
    EXPECT_EQ(v.strings["040C04B0/FileDescription"], "Tavelin \u2014 rapport quotidien d\u2019activit\u00e9");
}

TEST_F(ProgramResources, FirstIconGroupHoldsEverySize) {
    // The first icon group is the one a shortcut's ",0" names.
    auto groups = res->names_of(RT_GROUP_ICON);
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front(), 1u);
    const std::string& g = *res->find(RT_GROUP_ICON, groups.front());
    ASSERT_GE(g.size(), 6u);
    std::size_t count = le16(g, 4);
    std::vector<int> sizes;
    for (std::size_t k = 0; k < count; ++k) {
        // A 6-byte header, then 14 bytes per image.
        std::size_t at = 6 + 14 * k;
        int side = static_cast<unsigned char>(g.at(at));
        // The side is stored in one byte, where 0 stands for 256.
        side = side ? side : 256;
        sizes.push_back(side);
        EXPECT_EQ(le16(g, at + 6), 32) << side;  // 32 bits a pixel, alpha included
        // The group only describes the images; each entry ends with the id of the icon resource
        // holding the pixels.
        const std::string* image = res->find(RT_ICON, le16(g, at + 12));
        ASSERT_TRUE(image) << side;
        EXPECT_EQ(image->size(), le32(g, at + 8)) << side;
        if (side == 256)
            EXPECT_EQ(image->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        else
            EXPECT_EQ(le32(*image, 4), static_cast<std::uint32_t>(side)) << "bitmap width";
    }
    // Compares order as well as content, so a missing, extra or moved size fails.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

}  // namespace
}  // namespace tavelin::e2e
