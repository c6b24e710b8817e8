// Shape of the catalogue's records and how its map answers lookups. Its
// content is compared as a whole in catalogue_content_test.cpp.
#include "sar_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

// at throws std::out_of_range for a missing key instead of inserting one.
const sar_table &set_of(const std::string &key) { return sar_table_map.at(key); }

}  // namespace

TEST(Records, PlainAggregatesWithEmptyDefaults) {
    static_assert(std::is_aggregate_v<band> && std::is_aggregate_v<table> &&
                  std::is_aggregate_v<mode_cfg> && std::is_aggregate_v<sar_table>);
    // A default-built record has all four members empty.
    sar_table empty;
    EXPECT_TRUE(empty.xml_name.empty() && empty.xmlver.empty());
    EXPECT_TRUE(empty.modecfg.empty() && empty.tables.empty());
    // Brace order follows the member order: key, version, modes {tableid, mode}, tables {id, bands
    // {value, name}}.
    sar_table s{"k", "v", {{"0", "m"}}, {{"0", {{"230", "LTE_B1"}}}}};
    sar_table copy = s;
    EXPECT_EQ(copy.tables.at(0).band_list.at(0).value, "230");
    EXPECT_EQ(copy.tables.at(0).band_list.at(0).name, "LTE_B1");
    EXPECT_EQ(copy.modecfg.at(0).mode, "m");
}

TEST(Map, ExistenceTestIsExact) {
    // Lookup matches the whole key exactly: without the suffix, or with a lower-case letter,
    // nothing is found.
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

    // operator[] on a missing key inserts a default record.
    const sar_table &added = sar_table_map[absent];
    EXPECT_TRUE(added.modecfg.empty() && added.tables.empty() && added.xmlver.empty());
    EXPECT_EQ(sar_table_map.size(), 42u);
    const sar_table &after = set_of("5003.0410.0001.0000_SAR_DPR_PV.xml");
    // std::map never moves its elements on insertion, so the record, its strings and their buffers
    // keep their addresses.
    EXPECT_EQ(&after, &before);
    EXPECT_EQ(after.xmlver.c_str(), ver);
    EXPECT_EQ(after.tables[1].band_list[35].value.c_str(), val);
    EXPECT_EQ(after.xmlver, ver_text);
    EXPECT_EQ(std::string(val), val_text);

    // The map is shared with the other tests in the process, so the added entry must go before
    // they run.
    sar_table_map.erase(absent);  // leave the shared catalogue as built
    EXPECT_EQ(sar_table_map.size(), 41u);
}
