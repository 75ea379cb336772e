// The zone files built into the program, looked up by name.
#include <algorithm>
#include <cstdint>

#include "common/tz.h"

namespace tavelin::common {

namespace {

struct zone_entry {
    const char* name;
    std::uint32_t offset, size;  // the zone's bytes in k_zone_bytes
};

// k_zone_bytes, k_zones (sorted by name) and k_zone_data_version, written by
// tools/gen_zone_data.py into the build folder.
#include "zone_data.inc"

}  // namespace

zone_ptr find_zone(std::string_view name) {
    auto it = std::lower_bound(std::begin(k_zones), std::end(k_zones), name,
                               [](const zone_entry& e, std::string_view n) { return std::string_view(e.name) < n; });
    if (it == std::end(k_zones) || it->name != name) return nullptr;
    return parse_tzif(std::string_view(k_zone_bytes + it->offset, it->size), std::string(name));
}

std::vector<std::string_view> zone_names() {
    std::vector<std::string_view> out;
    for (const auto& e : k_zones) out.push_back(e.name);
    return out;
}

std::string_view zone_data_version() { return k_zone_data_version; }

}  // namespace tavelin::common
