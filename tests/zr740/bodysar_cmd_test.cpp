// Composition of the band configuration line from one profile table entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bodysar_flow.h"

namespace {

// rat and band_name are fixed because the expected lines carry only the mask, the value mask and
// the values of each band.
band_740 item(std::string mask, std::string value_mask, std::string v1, std::string v2,
              std::string v3, std::string v4) {
    band_740 b;
    b.rat = "LTE";
    b.band_name = "Band1";
    b.band_mask = std::move(mask);
    b.value_mask = std::move(value_mask);
    b.value1 = std::move(v1);
    b.value2 = std::move(v2);
    b.value3 = std::move(v3);
    b.value4 = std::move(v4);
    return b;
}

// band_count defaults to the number of bands; a non-empty argument overrides it, so a case can
// give a count that disagrees with the list.
data entry(std::string rat_type, std::vector<band_740> bands, std::string band_count = "") {
    data d;
    d.band_count = band_count.empty() ? std::to_string(bands.size()) : band_count;
    d.rat_type = std::move(rat_type);
    d.bands = std::move(bands);
    return d;
}

// One row of the table: a label printed on failure, the entry, and the exact command line
// expected.
struct Case {
    const char* name;
    data input;
    const char* expected;
};

// The cases fix the format: rat_type, a comma, then for each band a quoted mask, the value mask
// and its values, with bands joined by commas. Value mask "5" with value3 sends value1 and value3;
// "5" without value3 is sent as 1 with value1 only; "1" sends value1 only. Any other text, such as
// "3", "05", " 5" or "15", is copied unchanged and followed by all four values, where empty values
// leave bare commas.
TEST(BodysarCfgCommand, ComposesEachItemForm) {
    // Worked example: rat 0 with mask 0x1, value mask 5, value1 160 and value3 128 gives
    // at+bodysarcfg=0,"0x1",5,160,128; with no bands the line ends right after the rat and its
    // comma.
    const std::vector<Case> cases = {
        {"five with value3", entry("0", {item("0x1", "5", "160", "", "128", "")}),
         R"(at+bodysarcfg=0,"0x1",5,160,128)"},
        {"one", entry("0", {item("0x10", "1", "100", "", "", "")}),
         R"(at+bodysarcfg=0,"0x10",1,100)"},
        {"five without value3 goes out as one", entry("0", {item("0x10", "5", "188", "", "", "")}),
         R"(at+bodysarcfg=0,"0x10",1,188)"},
        {"fifteen", entry("2", {item("0x10000000000", "15", "100", "52", "88", "68")}),
         R"(at+bodysarcfg=2,"0x10000000000",15,100,52,88,68)"},
        {"pair of fives",
         entry("3", {item("0x1", "5", "160", "", "128", ""), item("0x80", "5", "184", "", "176", "")}),
         R"(at+bodysarcfg=3,"0x1",5,160,128,"0x80",5,184,176)"},
        {"pair five and one",
         entry("3", {item("0x1", "5", "100", "", "100", ""), item("0x80", "1", "100", "", "", "")}),
         R"(at+bodysarcfg=3,"0x1",5,100,100,"0x80",1,100)"},
        {"wide mask and negative value",
         entry("3", {item("0x2", "5", "128", "", "88", ""),
                     item("0x10000000000000000000", "15", "72", "-16", "60", "20")}),
         R"(at+bodysarcfg=3,"0x2",5,128,88,"0x10000000000000000000",15,72,-16,60,20)"},
        {"no bands", entry("1", {}), "at+bodysarcfg=1,"},
        {"five without value3 ignores value2 and value4",
         entry("1", {item("0x4", "5", "120", "7", "", "9")}), R"(at+bodysarcfg=1,"0x4",1,120)"},
        {"five with value3 ignores value2 and value4",
         entry("1", {item("0x4", "5", "120", "7", "96", "9")}), R"(at+bodysarcfg=1,"0x4",5,120,96)"},
        {"one ignores the other values", entry("1", {item("0x4", "1", "120", "7", "96", "9")}),
         R"(at+bodysarcfg=1,"0x4",1,120)"},
        {"one with empty value1", entry("1", {item("0x4", "1", "", "", "", "")}),
         R"(at+bodysarcfg=1,"0x4",1,)"},
        {"other mask three", entry("1", {item("0x1", "3", "100", "52", "", "")}),
         R"(at+bodysarcfg=1,"0x1",3,100,52,,)"},
        {"other mask 05", entry("1", {item("0x1", "05", "1", "2", "3", "4")}),
         R"(at+bodysarcfg=1,"0x1",05,1,2,3,4)"},
        {"other mask blank five", entry("1", {item("0x1", " 5", "1", "", "3", "")}),
         R"(at+bodysarcfg=1,"0x1", 5,1,,3,)"},
        {"empty mask", entry("1", {item("0x1", "", "1", "", "", "")}),
         R"(at+bodysarcfg=1,"0x1",,1,,,)"},
        {"values unchanged", entry("1", {item("0x1", "1", " 08", "", "", "")}),
         R"(at+bodysarcfg=1,"0x1",1, 08)"},
        {"band count not read", entry("1", {item("0x1", "1", "100", "", "", "")}, "2"),
         R"(at+bodysarcfg=1,"0x1",1,100)"},
        {"three items joined in order",
         entry("3", {item("0x1", "1", "1", "", "", ""), item("0x2", "1", "2", "", "", ""),
                     item("0x4", "1", "3", "", "", "")}),
         R"(at+bodysarcfg=3,"0x1",1,1,"0x2",1,2,"0x4",1,3)"},
    };
    // EXPECT checks each case separately, so a mismatch does not stop the later cases, and the
    // failure output names the failing case.
    for (const Case& c : cases) {
        EXPECT_EQ(prepare_bodysarcfg_cmd(c.input), c.expected) << c.name;
    }
}

}  // namespace
