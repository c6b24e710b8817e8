// SMBIOS dumps made by the tests and printed by the real dmidecode: a dump
// file holds the layout `dmidecode --from-dump` reads (an SMBIOS 3 entry
// point of 24 bytes at offset 0, the structure table at 0x20, ending with a
// type-127 structure), and a `dmidecode` script runs
// /usr/sbin/dmidecode --from-dump on it with the caller's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

namespace smbios {

// One structure: type, formatted bytes after the 4-byte header, strings.
struct Structure {
    uint8_t type = 133;
    std::vector<uint8_t> data;
    std::vector<std::string> strings;
};

// The dump of `structures` (handles from 0x1000), then the end-of-table one.
std::string dump(const std::vector<Structure>& structures);

// A type-133 structure whose dmidecode tokens 20 to 29 (of the text after
// "Header and Data:") are the hex forms of `t20_29`: structure bytes 21 to 30,
// all on the second printed line. `length` is the whole structure's size.
Structure oem_structure(const std::vector<uint8_t>& t20_29, std::size_t length = 48);

// A small type-133 structure with a string, so that its "Strings:" line adds
// the second colon before the data structure's "Header and Data:".
Structure oem_with_strings();

// Dump whose `dmidecode -t 133` output yields an identifier from `t20_29`:
// a structure with strings, then the data structure.
std::string identifier_dump(const std::vector<uint8_t>& t20_29);

// The same for a platform configuration identifier "ABCD.wxyz.EFGH.IJKL":
// group 1 as the bytes CD AB, each digit of group 2 as a byte of its own,
// group 3 as GH EF and group 4 as IJ KL. Group 2 must be decimal digits.
std::string identifier_dump(const std::string& id);

// A dump file in which dmidecode finds no SMBIOS entry point: it prints its
// header lines and no structure, as on a machine without SMBIOS data.
std::string no_smbios_dump();

inline constexpr char kRealDmidecode[] = "/usr/sbin/dmidecode";

// Text of a `dmidecode` script that runs the real dmidecode on `dump_path`
// with its own arguments, then the shell lines `then` (e.g. "exec yes\n": a
// tool that prints on without end).
std::string dmidecode_script(const std::string& dump_path, const std::string& then = "");

// A `dmidecode` first on PATH for the life of the object, running the real
// dmidecode on `dump_bytes`, then the shell lines `then`; PATH is restored
// afterwards.
class DmidecodeOnPath {
public:
    explicit DmidecodeOnPath(const std::string& dump_bytes, const std::string& then = "");
    ~DmidecodeOnPath();
    DmidecodeOnPath(const DmidecodeOnPath&) = delete;
    DmidecodeOnPath& operator=(const DmidecodeOnPath&) = delete;

    // What `dmidecode -t 133` prints now (for failure messages).
    std::string output() const;

private:
    test_support::TempDir dir_{"wwansar-dmidecode"};
    std::string saved_path_;
    bool had_path_ = false;
};

}  // namespace smbios
