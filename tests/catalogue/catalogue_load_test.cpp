// A library built from the catalogue's objects builds the catalogue while the
// loader opens it: the list and the map are complete as soon as the open call
// returns. The accessors only hand out their addresses.
#include "sar_catalogue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using catalogue_map = std::map<std::string, sar_table>;

using accessor = const void *(*)();

TEST(Load, ListAndMapAreCompleteWhenTheOpenReturns) {
    // Lazy binding, as the launcher opens its plug-ins.
    void *handle = dlopen(SAR_CATALOGUE_PROBE_PATH, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto map_of = reinterpret_cast<accessor>(dlsym(handle, "probe_sar_table_map"));
    auto list_of = reinterpret_cast<accessor>(dlsym(handle, "probe_wwan_config_id_list"));
    ASSERT_NE(map_of, nullptr);
    ASSERT_NE(list_of, nullptr);
    const auto *map = static_cast<const catalogue_map *>(map_of());
    const auto *list = static_cast<const std::string *>(list_of());

    EXPECT_EQ(list[0], "5003.0410.0001.0000");
    EXPECT_EQ(list[37], "5003.2610.0037.0000");
    ASSERT_EQ(map->size(), 41u);
    EXPECT_EQ(map->begin()->first, "5001.0006.0000.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(map->rbegin()->first, "5003.7410.0019.0000_SAR_DPR_PV.xml");
    const sar_table &set = map->at("5003.0410.000D.0000_SAR_DPR_PV.xml");
    EXPECT_EQ(set.xmlver, "0001.5003.0410.000D.0000.000000.0001.0000.003");
    ASSERT_EQ(set.tables.size(), 2u);
    ASSERT_EQ(set.tables[1].band_list.size(), 36u);
    EXPECT_EQ(set.tables[1].band_list.front().value, "185");
    EXPECT_EQ(set.tables[1].band_list.back().value, "240");
    dlclose(handle);
}

}  // namespace
