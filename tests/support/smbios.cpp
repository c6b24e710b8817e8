/*
 * Builds SMBIOS dump files that `dmidecode --from-dump` reads, and puts a wrapper dmidecode first
 * on PATH. encode lays out one structure: a 4-byte header, the formatted bytes, then the string
 * set. dump joins the structures with rising handles, appends the end-of-table structure, and
 * prepends a checksummed 24-byte entry point plus 8 zero bytes. The identifier helpers place
 * chosen bytes into a type-133 structure. DmidecodeOnPath writes the dump and the script into a
 * TempDir and puts that folder first on PATH until the object is destroyed.
 */
#include "smbios.h"

#include <stdio.h>
#include <stdlib.h>

#include <stdexcept>

namespace smbios {

namespace {

std::string encode(const Structure& s, uint16_t handle)
{
    std::string out;
    out += static_cast<char>(s.type);
    // The length byte covers the header and the formatted bytes only; the strings that follow are
    // not counted.
    out += static_cast<char>(4 + s.data.size());
    out += static_cast<char>(handle & 0xff);
    // The handle is stored little-endian: 0x1001 becomes the bytes 01 10.
    out += static_cast<char>(handle >> 8);
    for (uint8_t b : s.data)
        out += static_cast<char>(b);
    // A structure without strings still ends in two NULs. Otherwise each string ends in a NUL and
    // one more NUL closes the set, so {"OEM"} gives "OEM\0\0".
    if (s.strings.empty()) {
        out += std::string(2, '\0');
    } else {
        for (const std::string& str : s.strings)
            out += str + '\0';
        out += '\0';
    }
    return out;
}

uint8_t hex_byte(const std::string& id, std::size_t at)
{
    // substr stops at the end of the string, so a byte that would start at the last character
    // yields one digit and fails the size check.
    const std::string digits = id.substr(at, 2);
    if (digits.size() != 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::invalid_argument("not a hex byte at " + std::to_string(at) + " of " + id);
    return static_cast<uint8_t>(std::stoul(digits, nullptr, 16));
}

}  // namespace

std::string dump(const std::vector<Structure>& structures)
{
    std::string table;
    // The first structure gets handle 0x1000 and each later one the next number. The end-of-table
    // structure always takes 0xfeff.
    uint16_t handle = 0x1000;
    for (const Structure& s : structures)
        table += encode(s, handle++);
    table += encode(Structure{127, {}, {}}, 0xfeff);

    std::string ep(24, '\0');
    ep.replace(0, 5, "_SM3_");
    ep[6] = 24;  // entry point length
    ep[7] = 3;   // SMBIOS 3.0
    ep[10] = 1;  // entry point revision
    // The table length is stored little-endian at offsets 12 to 15 of the entry point.
    const uint32_t max_size = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i)
        ep[12 + i] = static_cast<char>((max_size >> (8 * i)) & 0xff);
    // 0x20 is where the table starts in the returned string: 24 bytes of entry point plus the 8
    // zero bytes added at the end.
    ep[16] = 0x20;  // table address
    unsigned sum = 0;
    for (char c : ep)
        sum += static_cast<unsigned char>(c);
    // Makes all 24 bytes sum to 0 modulo 256. If the other bytes sum to 0x1234, the low byte is
    // 0x34 and the checksum is 0xcc.
    ep[5] = static_cast<char>((0x100 - (sum & 0xff)) & 0xff);
    return ep + std::string(8, '\0') + table;
}

Structure oem_structure(const std::vector<uint8_t>& t20_29, std::size_t length)
{
    Structure s;
    // data holds structure bytes 4 to length-1, so structure byte 21+i lands in data[17+i]. With
    // the default length 48, data has 44 bytes. Values that would fall past the structure are
    // dropped by the loop bound.
    s.data.assign(length - 4, 0);
    for (std::size_t i = 0; i < t20_29.size() && 21 + i < length; ++i)
        s.data[21 + i - 4] = t20_29[i];
    return s;
}

Structure oem_with_strings() { return Structure{133, {0x01, 0x02}, {"OEM"}}; }

std::string identifier_dump(const std::vector<uint8_t>& t20_29)
{
    // The stringed structure goes first, so the data structure follows it with handle 0x1001.
    return dump({oem_with_strings(), oem_structure(t20_29)});
}

std::string identifier_dump(const std::string& id)
{
    if (id.size() != 19 || id[4] != '.' || id[9] != '.' || id[14] != '.')
        throw std::invalid_argument("not an identifier ABCD.wxyz.EFGH.IJKL: " + id);
    // Example: "1A2B.0305.C0DE.F00D" gives the bytes 2B 1A 00 03 00 05 DE C0 F0 0D.
    std::vector<uint8_t> tokens = {hex_byte(id, 2), hex_byte(id, 0)};
    for (std::size_t i = 5; i < 9; ++i) {
        if (id[i] < '0' || id[i] > '9')
            throw std::invalid_argument("group 2 of " + id + " is not decimal");
        tokens.push_back(static_cast<uint8_t>(id[i] - '0'));
    }
    for (std::size_t at : {12, 10, 15, 17})
        tokens.push_back(hex_byte(id, at));
    return identifier_dump(tokens);
}

// Sixty-four zero bytes hold no entry-point anchor at any offset.
std::string no_smbios_dump() { return std::string(64, '\0'); }

std::string dmidecode_script(const std::string& dump_path, const std::string& then)
{
    // With empty `then`, exec replaces the shell, so the script's exit status is dmidecode's own.
    // Otherwise dmidecode runs as a child and the `then` lines follow. "$@" forwards the caller's
    // arguments.
    return std::string("#!/bin/sh\n") + (then.empty() ? "exec " : "") + kRealDmidecode +
           " --from-dump " + test_support::shell_quote(dump_path) + " \"$@\"\n" + then;
}

DmidecodeOnPath::DmidecodeOnPath(const std::string& dump_bytes, const std::string& then)
{
    test_support::write_file(dir_ / "smbios.dump", dump_bytes);
    test_support::write_file(dir_ / "dmidecode", dmidecode_script(dir_ / "smbios.dump", then), true);
    const char* path = getenv("PATH");
    had_path_ = path != nullptr;
    saved_path_ = had_path_ ? path : "";
    // The temporary folder goes first, so this dmidecode is found before the real one. When PATH
    // was unset, /usr/bin:/bin is appended so that other commands still resolve.
    setenv("PATH", (dir_.path() + ":" + (had_path_ ? saved_path_ : "/usr/bin:/bin")).c_str(), 1);
}

DmidecodeOnPath::~DmidecodeOnPath()
{
    // Restores the earlier state exactly, including a PATH that did not exist.
    if (had_path_)
        setenv("PATH", saved_path_.c_str(), 1);
    else
        unsetenv("PATH");
}

std::string DmidecodeOnPath::output() const
{
    std::string out;
    // popen runs the command through the shell, which searches the changed PATH and so reaches the
    // wrapper script. 2>&1 captures dmidecode's errors too.
    FILE* pipe = popen("dmidecode -t 133 2>&1", "r");
    if (pipe == nullptr)
        return out;
    char buf[4096];
    std::size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, got);
    pclose(pipe);
    return out;
}

}  // namespace smbios
