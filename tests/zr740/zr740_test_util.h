// Helpers shared by the ZR740 suites.
#ifndef WWANSAR_TESTS_ZR740_TEST_UTIL_H
#define WWANSAR_TESTS_ZR740_TEST_UTIL_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace zr740_test {

// What "dmidecode -t 133" prints for a laptop whose platform configuration
// identifier is `id` ("ABCD.wxyz.EFGH.IJKL"): a type-133 structure with
// strings, then the 32-byte data structure, 16 bytes to a line. The
// identifier's bytes stand at offsets 21 to 30 of the data structure
// (tokens 20 to 29 of the data, the line break joining bytes 15 and 16).
inline std::string dmidecode_output_for(const std::string& id) {
    const std::string g1 = id.substr(0, 4), g2 = id.substr(5, 4), g3 = id.substr(10, 4),
                      g4 = id.substr(15, 4);
    std::string bytes[32];
    for (int i = 0; i < 32; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", i == 0 ? 0x85 : i == 1 ? 32 : 0);
        bytes[i] = hex;
    }
    bytes[21] = g1.substr(2, 2);
    bytes[22] = g1.substr(0, 2);
    for (int i = 0; i < 4; ++i) bytes[23 + i] = std::string("0") + g2[static_cast<std::size_t>(i)];
    bytes[27] = g3.substr(2, 2);
    bytes[28] = g3.substr(0, 2);
    bytes[29] = g4.substr(0, 2);
    bytes[30] = g4.substr(2, 2);
    std::string out =
        "# dmidecode 3.4\n"
        "Getting SMBIOS data from sysfs.\n"
        "SMBIOS 3.0.0 present.\n"
        "\n"
        "Handle 0x0A00, DMI type 133, 5 bytes\n"
        "OEM-specific Type\n"
        "\tHeader and Data:\n"
        "\t\t85 05 00 0A 01\n"
        "\tStrings:\n"
        "\t\tKHOIHGIUCCHHII\n"
        "\n"
        "Handle 0x0A01, DMI type 133, 32 bytes\n"
        "OEM-specific Type\n"
        "\tHeader and Data:\n";
    for (int line = 0; line < 2; ++line) {
        out += "\t\t";
        for (int i = 0; i < 16; ++i) {
            if (i) out += ' ';
            out += bytes[line * 16 + i];
        }
        out += '\n';
    }
    out += "\n";
    return out;
}

// A "dmidecode" put first on PATH for the life of the object, printing what
// dmidecode_output_for(id) gives; PATH is restored afterwards.
class DmidecodeOnPath {
public:
    explicit DmidecodeOnPath(const std::string& id) {
        char tmpl[] = "/tmp/zr740-dmi-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return;
        dir_ = tmpl;
        std::ofstream(dir_ + "/out") << dmidecode_output_for(id);
        std::ofstream(dir_ + "/dmidecode") << "#!/bin/sh\ncat '" << dir_ << "/out'\n";
        chmod((dir_ + "/dmidecode").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
    }
    ~DmidecodeOnPath() {
        if (dir_.empty()) return;
        setenv("PATH", saved_path_.c_str(), 1);
        unlink((dir_ + "/dmidecode").c_str());
        unlink((dir_ + "/out").c_str());
        rmdir(dir_.c_str());
    }
    DmidecodeOnPath(const DmidecodeOnPath&) = delete;
    DmidecodeOnPath& operator=(const DmidecodeOnPath&) = delete;
    bool ready() const { return !dir_.empty(); }

private:
    std::string dir_;
    std::string saved_path_;
};

// Console text with the "TESSARO <n>ms: " prefixes of debug_print removed.
inline std::string strip_console_prefixes(const std::string& console) {
    static const std::regex prefix("TESSARO -?[0-9]+ms: ");
    return std::regex_replace(console, prefix, "");
}

inline bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace zr740_test

#endif  // WWANSAR_TESTS_ZR740_TEST_UTIL_H
