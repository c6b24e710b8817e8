/*
 * Builds the "at+bodysarcfg=" text for one profile-table entry: its rat_type, then each band item
 * as the quoted band mask, a value mask and the values that mask selects. Items are
 * comma-separated, so an LTE+NR pair becomes two items in one command.
 */
#include "bodysar_flow.h"

#include <initializer_list>

namespace {

constexpr char kBandCfgCommand[] = "at+bodysarcfg=";
constexpr char kMaskValue1And3[] = "5";
constexpr char kMaskValue1[] = "1";

void append_item(std::string& cmd, const band_740& band, const std::string& mask_field,
                 std::initializer_list<const std::string*> values) {
    cmd += '"';
    cmd += band.band_mask;
    cmd += "\",";
    cmd += mask_field;
    for (const std::string* value : values) {
        cmd += ',';
        cmd += *value;
    }
}

}  // namespace

std::string prepare_bodysarcfg_cmd(const data& entry) {
    std::string cmd = kBandCfgCommand;
    cmd += entry.rat_type;
    cmd += ',';
    bool first = true;
    for (const band_740& band : entry.bands) {
        if (!first) cmd += ',';
        first = false;
        // A "5" mask whose value3 is empty is sent as "1" with value1 alone, so no empty field
        // follows. Example: rat "0", mask "0x1", value1 "20" gives at+bodysarcfg=0,"0x1",1,20.
        if (band.value_mask == kMaskValue1And3) {
            if (!band.value3.empty())
                append_item(cmd, band, band.value_mask, {&band.value1, &band.value3});
            else
                append_item(cmd, band, kMaskValue1, {&band.value1});
        } else if (band.value_mask == kMaskValue1) {
            append_item(cmd, band, band.value_mask, {&band.value1});
        } else {
            // Any other mask, "15" included, sends all four values; empty ones stay as empty
            // fields.
            append_item(cmd, band, band.value_mask,
                        {&band.value1, &band.value2, &band.value3, &band.value4});
        }
    }
    return cmd;
}
