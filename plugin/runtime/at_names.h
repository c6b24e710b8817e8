// AT answer lines found by the name that begins them ("+BODYSAREN:",
// "+CMEE:"). AT names are not case-sensitive, so letter case is ignored.
#pragma once

#include <cstddef>
#include <string_view>

namespace at_names {

// Pairing marker: after an owed answer was given up, a sender writes this
// query and drops what arrives until its answer has come. "+CMEE?" (3GPP TS
// 27.007) is a read-only standard query that changes nothing in the module,
// and every module answers it "+CMEE: <n>" and a final line. Neither plug-in
// sends it otherwise and no module sends such a line unasked, so a line that
// begins with its answer name shows where an in-order module stands. The ZT9+
// channel writes it in upper case, the ZR740 sender in lower case like its
// other commands.
inline constexpr char kMarkerCommand[] = "AT+CMEE?";
inline constexpr char kMarkerCommandLower[] = "at+cmee?";
inline constexpr char kMarkerAnswer[] = "+CMEE:";

// True when `line` begins with `name`, letter case ignored.
inline bool begins_with_name(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = line[i], b = name[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

}  // namespace at_names
