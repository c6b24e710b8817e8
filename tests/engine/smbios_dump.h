// Builds small SMBIOS dumps in the layout that `dmidecode --from-dump` reads:
// an SMBIOS 3 entry point (24 bytes) at offset 0, the structure table at 0x20,
// ending with a type-127 structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smbios {

// One structure: type, formatted bytes after the 4-byte header, strings.
struct Structure {
    uint8_t type = 133;
    std::vector<uint8_t> data;
    std::vector<std::string> strings;
};

inline std::string encode(const Structure& s, uint16_t handle) {
    std::string out;
    out += static_cast<char>(s.type);
    out += static_cast<char>(4 + s.data.size());
    out += static_cast<char>(handle & 0xff);
    out += static_cast<char>(handle >> 8);
    for (uint8_t b : s.data) out += static_cast<char>(b);
    if (s.strings.empty()) {
        out += std::string(2, '\0');
    } else {
        for (const std::string& str : s.strings) out += str + '\0';
        out += '\0';
    }
    return out;
}

inline std::string dump(const std::vector<Structure>& structures) {
    std::string table;
    uint16_t handle = 0x1000;
    for (const Structure& s : structures) table += encode(s, handle++);
    table += encode(Structure{127, {}, {}}, 0xfeff);

    std::string ep(24, '\0');
    ep.replace(0, 5, "_SM3_");
    ep[6] = 24;   // entry point length
    ep[7] = 3;    // SMBIOS 3.0
    ep[10] = 1;   // entry point revision
    const uint32_t max_size = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) ep[12 + i] = static_cast<char>((max_size >> (8 * i)) & 0xff);
    ep[16] = 0x20;  // table address
    unsigned sum = 0;
    for (char c : ep) sum += static_cast<unsigned char>(c);
    ep[5] = static_cast<char>((0x100 - (sum & 0xff)) & 0xff);
    return ep + std::string(8, '\0') + table;
}

// A type-133 structure whose dmidecode tokens 20 to 29 (of the text after
// "Header and Data:") are the hex forms of `t20_29`: structure bytes 21 to 30,
// all on the second printed line. `length` is the whole structure's size.
inline Structure oem_structure(const std::vector<uint8_t>& t20_29, std::size_t length = 48) {
    Structure s;
    s.data.assign(length - 4, 0);
    for (std::size_t i = 0; i < t20_29.size() && 21 + i < length; ++i) s.data[21 + i - 4] = t20_29[i];
    return s;
}

// A small type-133 structure with a string, so that its "Strings:" line adds
// the second colon before the data structure's "Header and Data:".
inline Structure oem_with_strings() { return Structure{133, {0x01, 0x02}, {"OEM"}}; }

// Dump whose `dmidecode -t 133` output yields an identifier from `t20_29`:
// a structure with strings, then the data structure.
inline std::string identifier_dump(const std::vector<uint8_t>& t20_29) {
    return dump({oem_with_strings(), oem_structure(t20_29)});
}

}  // namespace smbios
