// AT answer lines found by the name that begins them ("+BODYSAREN:",
// "+CMEE:"). AT names are not case-sensitive, so letter case is ignored.
#pragma once

#include <cstddef>
#include <string_view>

namespace at_names {

// Answer name of the pairing marker: the read-only standard query "+CMEE?"
// (3GPP TS 27.007), answered "+CMEE: <n>" and a final line. Neither plug-in
// sends it otherwise and no module sends such a line unasked, so a line that
// begins with it shows where an in-order module stands.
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
