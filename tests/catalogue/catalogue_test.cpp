// Content and shape of the built-in SAR table catalogue.
#include "sar_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const char kSuffix[] = "_SAR_DPR_PV.xml";

const std::vector<std::string> kBandOrder = {
    "WCDMA_B1", "WCDMA_B2", "WCDMA_B4", "WCDMA_B5", "WCDMA_B8", "LTE_B1",  "LTE_B2",
    "LTE_B3",   "LTE_B4",   "LTE_B5",   "LTE_B7",   "LTE_B8",   "LTE_B12", "LTE_B13",
    "LTE_B14",  "LTE_B17",  "LTE_B18",  "LTE_B19",  "LTE_B20",  "LTE_B25", "LTE_B26",
    "LTE_B28",  "LTE_B29",  "LTE_B30",  "LTE_B32",  "LTE_B34",  "LTE_B38", "LTE_B39",
    "LTE_B40",  "LTE_B41",  "LTE_B42",  "LTE_B43",  "LTE_B46",  "LTE_B48", "LTE_B66",
    "LTE_B71"};

// Row 1: table "0" of most supported sets.
const std::vector<std::string> kRow1 = {
    "235", "235", "235", "235", "235", "230", "230", "230", "230", "240", "230", "240",
    "240", "240", "240", "240", "240", "240", "240", "230", "240", "240", "240", "220",
    "230", "230", "230", "230", "230", "250", "230", "230", "230", "210", "230", "240"};

// Row 22: every WCDMA value 235, every LTE value 230.
std::vector<std::string> row22() {
    std::vector<std::string> r(36, "230");
    std::fill(r.begin(), r.begin() + 5, "235");
    return r;
}

int band_pos(const std::string &name) {
    return int(std::find(kBandOrder.begin(), kBandOrder.end(), name) - kBandOrder.begin());
}

const sar_table &set_of(const std::string &key) { return sar_table_map.at(key); }
const sar_table &set_of_id(const std::string &id) { return set_of(id + kSuffix); }

std::vector<std::string> values(const table &t) {
    std::vector<std::string> v;
    for (const band &b : t.band_list) v.push_back(b.value);
    return v;
}

}  // namespace

TEST(Records, PlainAggregatesWithEmptyDefaults) {
    static_assert(std::is_aggregate_v<band> && std::is_aggregate_v<table> &&
                  std::is_aggregate_v<mode_cfg> && std::is_aggregate_v<sar_table>);
    sar_table empty;
    EXPECT_TRUE(empty.xml_name.empty() && empty.xmlver.empty());
    EXPECT_TRUE(empty.modecfg.empty() && empty.tables.empty());
    sar_table s{"k", "v", {{"0", "m"}}, {{"0", {{"230", "LTE_B1"}}}}};
    sar_table copy = s;
    EXPECT_EQ(copy.tables.at(0).band_list.at(0).value, "230");
    EXPECT_EQ(copy.tables.at(0).band_list.at(0).name, "LTE_B1");
    EXPECT_EQ(copy.modecfg.at(0).mode, "m");
}

TEST(Map, CountsOfSetsTablesAndValues) {
    size_t tables = 0, values_total = 0;
    for (const auto &[key, set] : sar_table_map) {
        tables += set.tables.size();
        for (const table &t : set.tables) values_total += t.band_list.size();
    }
    EXPECT_EQ(sar_table_map.size(), 41u);
    EXPECT_EQ(tables, 103u);
    EXPECT_EQ(values_total, 3708u);
}

TEST(Map, KeyOrderAndForms) {
    std::vector<std::string> keys;
    for (const auto &kv : sar_table_map) keys.push_back(kv.first);
    ASSERT_EQ(keys.size(), 41u);
    EXPECT_EQ(keys[0], "5001.0006.0000.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(keys[1], "5001.000A.0000.0000_302_SAR_DPR_PV.xml");
    EXPECT_EQ(keys[2], "5001.000A.0000.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(keys[3], "5003.0310.000A.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(keys.back(), "5003.7410.0019.0000_SAR_DPR_PV.xml");
    int long_keys = 0;
    for (const auto &k : keys) {
        ASSERT_TRUE(k.size() == 34 || k.size() == 38) << k;
        long_keys += k.size() == 38;
    }
    EXPECT_EQ(long_keys, 1);
}

TEST(Map, EveryListedIdentifierHasItsSet) {
    for (const std::string &id : wwan_config_id_list)
        EXPECT_EQ(sar_table_map.count(id + kSuffix), 1u) << id;
}

TEST(Map, ExistenceTestIsExact) {
    EXPECT_EQ(sar_table_map.count("5003.0410.000D.0000_SAR_DPR_PV.xml"), 1u);
    EXPECT_EQ(sar_table_map.count("5003.0410.000D.0000"), 0u);
    EXPECT_EQ(sar_table_map.count("5003.0410.000d.0000_SAR_DPR_PV.xml"), 0u);
    EXPECT_EQ(sar_table_map.size(), 41u);
}

TEST(Map, InsertingAccessAddsEmptySetAndMovesNothing) {
    const std::string absent = "5003.0610.0015.0000_SAR_DPR_PV.xml";
    const sar_table &before = set_of("5003.0410.0001.0000_SAR_DPR_PV.xml");
    const char *ver = before.xmlver.c_str();
    const char *val = before.tables[1].band_list[35].value.c_str();
    const std::string ver_text = before.xmlver, val_text = val;

    const sar_table &added = sar_table_map[absent];
    EXPECT_TRUE(added.modecfg.empty() && added.tables.empty() && added.xmlver.empty());
    EXPECT_EQ(sar_table_map.size(), 42u);
    const sar_table &after = set_of("5003.0410.0001.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(&after, &before);
    EXPECT_EQ(after.xmlver.c_str(), ver);
    EXPECT_EQ(after.tables[1].band_list[35].value.c_str(), val);
    EXPECT_EQ(after.xmlver, ver_text);
    EXPECT_EQ(std::string(val), val_text);

    sar_table_map.erase(absent);  // leave the shared catalogue as built
    EXPECT_EQ(sar_table_map.size(), 41u);
}

TEST(Map, EverySetHasNumberedModesTablesAndBandOrder) {
    const std::vector<std::string> two = {"Full Power", "Customize Mode"};
    const std::vector<std::string> nine = {"Lowest Power", "Full Power", "Lid close",
                                           "Clameshell",   "flat",       "stand",
                                           "tent",         "tablet",     "book"};
    for (const auto &[key, set] : sar_table_map) {
        SCOPED_TRACE(key);
        EXPECT_EQ(set.xml_name, key);
        const bool nine_mode = key.compare(0, 5, "5001.") == 0;
        const auto &modes = nine_mode ? nine : two;
        ASSERT_EQ(set.modecfg.size(), modes.size());
        ASSERT_EQ(set.tables.size(), modes.size());
        for (size_t i = 0; i < modes.size(); ++i) {
            EXPECT_EQ(set.modecfg[i].tableid, std::to_string(i));
            EXPECT_EQ(set.modecfg[i].mode, modes[i]);
            EXPECT_EQ(set.tables[i].id, std::to_string(i));
            std::vector<std::string> names;
            for (const band &b : set.tables[i].band_list) names.push_back(b.name);
            EXPECT_EQ(names, kBandOrder);
        }
    }
}

TEST(Versions, ListedSetsFollowIdentifierAndRevision) {
    for (const std::string &id : wwan_config_id_list) {
        const std::string &v = set_of_id(id).xmlver;
        ASSERT_EQ(v.size(), 45u) << id;
        EXPECT_EQ(v.substr(0, 42), "0001." + id + ".000000.0001.0000.") << id;
        const std::string rev = v.substr(42);
        EXPECT_TRUE(rev == "001" || rev == "002" || rev == "003" || rev == "004") << id;
    }
    struct Case { const char *id, *rev; };
    const Case cases[] = {{"5003.0410.000D.0000", "003"}, {"5003.2310.0008.0000", "004"},
                          {"5003.0310.0025.0000", "002"}, {"5003.2310.0016.0000", "001"},
                          {"5003.2310.0021.0000", "002"}, {"5003.2610.0036.0000", "002"},
                          {"5003.7410.0019.0000", "001"}, {"5003.2410.0003.0000", "004"}};
    for (const Case &c : cases) EXPECT_EQ(set_of_id(c.id).xmlver.substr(42), c.rev) << c.id;
}

TEST(Versions, NineModeSets) {
    EXPECT_EQ(set_of("5001.0006.0000.0000_SAR_DPR_PV.xml").xmlver, "0001.8A05.000000.0001.0000.001");
    EXPECT_EQ(set_of("5001.000A.0000.0000_SAR_DPR_PV.xml").xmlver, "0001.8A05.000000.0001.0000.001");
    EXPECT_EQ(set_of("5001.000A.0000.0000_302_SAR_DPR_PV.xml").xmlver,
              "0001.8A05.302000.0001.0000.001");
}

TEST(Values, LookupOf000D) {
    const sar_table &s = set_of_id("5003.0410.000D.0000");
    EXPECT_EQ(s.xmlver, "0001.5003.0410.000D.0000.000000.0001.0000.003");
    EXPECT_EQ(values(s.tables[0]), kRow1);
    const table &t1 = s.tables[1];
    EXPECT_EQ(t1.band_list.front().name, "WCDMA_B1");
    EXPECT_EQ(t1.band_list.front().value, "185");
    EXPECT_EQ(t1.band_list.back().name, "LTE_B71");
    EXPECT_EQ(t1.band_list.back().value, "240");
}

TEST(Values, SpotValuesOfTableOne) {
    struct Case { const char *id, *band, *value; };
    const Case cases[] = {
        {"5003.2310.0016.0000", "WCDMA_B2", "140"},  // row 10
        {"5003.2310.0016.0000", "LTE_B71", "170"},
        {"5003.2610.0017.0000", "WCDMA_B2", "145"},  // row 18
        {"5003.2610.0017.0000", "LTE_B71", "190"},
        {"5003.0310.000C.0000", "LTE_B5", "160"},    // row 4
        {"5003.2610.0037.0000", "LTE_B30", "140"},   // row 21
        {"5003.2410.0028.0000", "LTE_B29", "235"},   // row 15
    };
    for (const Case &c : cases)
        EXPECT_EQ(values(set_of_id(c.id).tables[1])[band_pos(c.band)], c.value) << c.id << " " << c.band;
}

TEST(Values, TableZeroIsRowOneExceptThree) {
    std::vector<std::string> row5 = row22();
    row5[band_pos("LTE_B20")] = "240";
    for (const std::string &id : wwan_config_id_list) {
        const auto v = values(set_of_id(id).tables[0]);
        if (id == "5003.0310.0025.0000" || id == "5003.0310.0026.0000")
            EXPECT_EQ(v, row5) << id;
        else if (id == "5003.2610.0036.0000")
            EXPECT_NE(v, kRow1) << id;
        else
            EXPECT_EQ(v, kRow1) << id;
    }
    // Row 19 spot values.
    const auto r19 = values(set_of_id("5003.2610.0036.0000").tables[0]);
    EXPECT_EQ(r19[band_pos("LTE_B30")], "175");
    EXPECT_EQ(r19[band_pos("LTE_B66")], "215");
}

TEST(Values, NineModeSetsAreRow22ExceptOneValue) {
    const auto r22 = row22();
    auto r23 = r22;
    r23[0] = "233";
    for (const char *key : {"5001.000A.0000.0000_SAR_DPR_PV.xml",
                            "5001.000A.0000.0000_302_SAR_DPR_PV.xml"})
        for (const table &t : set_of(key).tables) EXPECT_EQ(values(t), r22) << key << " " << t.id;
    const sar_table &s = set_of("5001.0006.0000.0000_SAR_DPR_PV.xml");
    for (const table &t : s.tables) EXPECT_EQ(values(t), t.id == "1" ? r23 : r22) << t.id;
}

TEST(Values, EqualRowsKeepOwnKeysAndVersions) {
    struct Case { const char *id, *rev; };
    const Case cases[] = {{"5003.2610.0005.0000", "004"}, {"5003.2610.0006.0000", "004"},
                          {"5003.2610.0011.0000", "003"}, {"5003.2610.0012.0000", "003"},
                          {"5003.2610.0032.0000", "001"}, {"5003.2610.0033.0000", "001"},
                          {"5003.2610.0035.0000", "001"}};
    const auto row16 = values(set_of_id(cases[0].id).tables[1]);
    EXPECT_EQ(row16.front(), "215");  // row 16 begins 215 210 195
    EXPECT_EQ(row16[1], "210");
    std::set<const band *> distinct_records;
    for (const Case &c : cases) {
        const sar_table &s = set_of_id(c.id);
        EXPECT_EQ(s.xml_name, std::string(c.id) + kSuffix);
        EXPECT_EQ(s.xmlver, "0001." + std::string(c.id) + ".000000.0001.0000." + c.rev);
        EXPECT_EQ(values(s.tables[0]), kRow1) << c.id;
        EXPECT_EQ(values(s.tables[1]), row16) << c.id;
        distinct_records.insert(s.tables[1].band_list.data());
    }
    EXPECT_EQ(distinct_records.size(), 7u);  // each table owns its records
}

TEST(Values, Rows17And20DifferOnlyInLteB48) {
    const auto r17 = values(set_of_id("5003.2610.0010.0000").tables[1]);
    const auto r20 = values(set_of_id("5003.2610.0036.0000").tables[1]);
    const int b48 = band_pos("LTE_B48");
    EXPECT_EQ(r17[b48], "200");
    EXPECT_EQ(r20[b48], "190");
    for (int i = 0; i < 36; ++i) {
        if (i == b48) continue;
        EXPECT_EQ(r17[i], r20[i]) << kBandOrder[i];
    }
}

TEST(Values, DistinctValuesAndFrequencies) {
    std::map<std::string, int> freq;
    for (const auto &kv : sar_table_map)
        for (const table &t : kv.second.tables)
            for (const band &b : t.band_list) ++freq[b.value];
    std::set<std::string> expected = {"204", "212", "233", "250"};
    for (int v = 100; v <= 240; v += 5) expected.insert(std::to_string(v));
    std::set<std::string> seen;
    for (const auto &kv : freq) seen.insert(kv.first);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(seen.size(), 33u);
    EXPECT_EQ(freq["230"], 1681);
    EXPECT_EQ(freq["240"], 481);
    EXPECT_EQ(freq["235"], 335);
    EXPECT_EQ(freq["220"], 287);
    EXPECT_EQ(freq["204"], 1);
    EXPECT_EQ(freq["212"], 1);
    EXPECT_EQ(freq["233"], 1);
    // Where the single values stand: row 12 is table "1" of 5003.2310.0022.0000.
    const auto r12 = values(set_of_id("5003.2310.0022.0000").tables[1]);
    EXPECT_EQ(r12[band_pos("LTE_B18")], "204");
    EXPECT_EQ(r12[band_pos("LTE_B19")], "212");
}

TEST(IdList, ThirtyEightIdentifiersInOrder) {
    const std::vector<std::string> expected = {
        "5003.0410.0001.0000", "5003.0410.0002.0000", "5003.2410.0003.0000",
        "5003.2410.0004.0000", "5003.2610.0005.0000", "5003.2610.0006.0000",
        "5003.2410.0007.0000", "5003.2310.0008.0000", "5003.2310.0009.0000",
        "5003.2610.0010.0000", "5003.0310.000A.0000", "5003.0310.000B.0000",
        "5003.0310.000C.0000", "5003.0410.000D.0000", "5003.2410.000F.0000",
        "5003.2610.0011.0000", "5003.2610.0012.0000", "5003.2410.0013.0000",
        "5003.2310.0014.0000", "5003.2310.0016.0000", "5003.2610.0017.0000",
        "5003.2410.0020.0000", "5003.7410.0019.0000", "5003.0310.0025.0000",
        "5003.0310.0026.0000", "5003.2410.0029.0000", "5003.2410.0030.0000",
        "5003.2410.0031.0000", "5003.2610.0032.0000", "5003.2610.0033.0000",
        "5003.2310.0022.0000", "5003.2410.0034.0000", "5003.2610.0035.0000",
        "5003.2310.0021.0000", "5003.2410.0023.0000", "5003.2410.0028.0000",
        "5003.2610.0036.0000", "5003.2610.0037.0000"};
    static_assert(std::extent_v<decltype(wwan_config_id_list)> == 38);
    EXPECT_EQ(std::vector<std::string>(std::begin(wwan_config_id_list),
                                       std::end(wwan_config_id_list)),
              expected);
    for (const char *unlisted : {"5001.000A.0000.0000", "5001.0006.0000.0000"})
        EXPECT_EQ(std::count(std::begin(wwan_config_id_list), std::end(wwan_config_id_list),
                             unlisted),
                  0);
}

TEST(BandTables, NamesAndMasks) {
    struct Case { const char *name, *mask; };
    const Case wcdma[] = {{"WCDMA_B1", "0x1"}, {"WCDMA_B2", "0x2"}, {"WCDMA_B4", "0x8"},
                          {"WCDMA_B5", "0x10"}, {"WCDMA_B8", "0x80"}};
    const Case lte[] = {
        {"LTE_B1", "0x1"},           {"LTE_B2", "0x2"},
        {"LTE_B3", "0x4"},           {"LTE_B4", "0x8"},
        {"LTE_B5", "0x10"},          {"LTE_B7", "0x40"},
        {"LTE_B8", "0x80"},          {"LTE_B11", "0x400"},
        {"LTE_B12", "0x800"},        {"LTE_B13", "0x1000"},
        {"LTE_B14", "0x2000"},       {"LTE_B17", "0x10000"},
        {"LTE_B18", "0x20000"},      {"LTE_B19", "0x40000"},
        {"LTE_B20", "0x80000"},      {"LTE_B21", "0x100000"},
        {"LTE_B25", "0x1000000"},    {"LTE_B26", "0x2000000"},
        {"LTE_B28", "0x8000000"},    {"LTE_B29", "0x10000000"},
        {"LTE_B30", "0x20000000"},   {"LTE_B32", "0x80000000"},
        {"LTE_B34", "0x200000000"},  {"LTE_B38", "0x2000000000"},
        {"LTE_B39", "0x4000000000"}, {"LTE_B40", "0x8000000000"},
        {"LTE_B41", "0x10000000000"}, {"LTE_B42", "0x20000000000"},
        {"LTE_B43", "0x40000000000"}, {"LTE_B46", "0x200000000000"},
        {"LTE_B48", "0x800000000000"}, {"LTE_B66", "0x20000000000000000"},
        {"LTE_B71", "0x400000000000000000"}};
    static_assert(std::extent_v<decltype(wcdma_band_names)> == 5 &&
                  std::extent_v<decltype(wcdma_band_names), 1> == 16 &&
                  std::extent_v<decltype(lte_band_names)> == 33 &&
                  std::extent_v<decltype(lte_band_names), 1> == 16 &&
                  std::extent_v<decltype(wcdma_band_masks)> == 5 &&
                  std::extent_v<decltype(lte_band_masks)> == 33);
    auto check = [](const char (*names)[16], const char *const (*masks)[2], const Case *cases,
                    size_t n) {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_STREQ(names[i], cases[i].name);
            const size_t len = std::strlen(cases[i].name);
            for (size_t j = len; j < 16; ++j) EXPECT_EQ(names[i][j], '\0');
            EXPECT_STREQ(masks[i][0], cases[i].name);
            EXPECT_STREQ(masks[i][1], cases[i].mask);
            // Mask rule: 1 << (band - 1) in hex, no leading zeros.
            const int shift = std::stoi(std::strstr(cases[i].name, "_B") + 2) - 1;
            EXPECT_EQ(std::string(masks[i][1]),
                      "0x" + std::string(1, "1248"[shift % 4]) + std::string(shift / 4, '0'));
        }
    };
    check(wcdma_band_names, wcdma_band_masks, wcdma, 5);
    check(lte_band_names, lte_band_masks, lte, 33);
}

TEST(BandTables, CatalogueBandsEachInExactlyOneNameTable) {
    for (const std::string &name : kBandOrder) {
        int hits = 0;
        for (const auto &n : wcdma_band_names) hits += name == n;
        for (const auto &n : lte_band_names) hits += name == n;
        EXPECT_EQ(hits, 1) << name;
    }
    for (const char *unused : {"LTE_B11", "LTE_B21"})
        for (const auto &kv : sar_table_map)
            for (const table &t : kv.second.tables)
                for (const band &b : t.band_list) ASSERT_NE(b.name, unused) << kv.first;
}
