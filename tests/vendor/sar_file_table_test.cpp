// SAR file slots, selectors and combinations of the SAR-file path, and the
// small decisions of the DPR path.
#include "em05_sar.h"
#include "sar_file_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every stored path begins with this directory.
const std::string kDir = "/opt/fcc_halvik/sar_config_files/";

// Reads each fixed-size slot up to its first NUL. It checks that the NUL falls inside the slot and
// that every byte after it is zero, then returns the texts.
template <std::size_t N>
std::vector<std::string> slot_texts(const sar_file_list<N>& list)
{
    std::vector<std::string> texts;
    for (const auto& slot : list.slot) {
        const std::size_t len = strnlen(slot, sar_file_slot_size);
        EXPECT_LT(len, sar_file_slot_size);
        for (std::size_t k = len; k < sar_file_slot_size; ++k) {
            EXPECT_EQ(slot[k], '\0') << "slot not zero-padded";
        }
        texts.emplace_back(slot, len);
    }
    return texts;
}

}  // namespace

// Slots are 256 bytes each, four in list1, four in list2 (per the texts below) and two in list3.
// The count values 1, 2 and 1 equal the per-combination counts expected in SarFileCombinations,
// not the number of slots.
TEST(SarFileTable, ListsHoldTheirPathsInZeroPadded256ByteSlots)
{
    EXPECT_EQ(sizeof(sar_file_slot), 256u);
    EXPECT_EQ(sizeof(sar_file_table.list1.slot), 4 * 256u);
    EXPECT_EQ(sizeof(sar_file_table.list3.slot), 2 * 256u);
    EXPECT_EQ(sar_file_table.list1.count, 1);
    EXPECT_EQ(sar_file_table.list2.count, 2);
    EXPECT_EQ(sar_file_table.list3.count, 1);
    EXPECT_EQ(slot_texts(sar_file_table.list1),
              (std::vector<std::string>{
                  kDir + "1016__EM05CN__Veltrano-Q9-Slate-Gen-12__Intel.bin",
                  kDir + "Linux_1221__EM160RGL__Veltrano_Q9_Slate_Gen_12__Intel__29619.bin",
                  kDir + "Linux_1226__EM160RGL__Veltrano_Q9_2-in-1_Gen_9__Intel__29619.bin",
                  kDir + "Linux_1221__EM160RGL__Veltrano_Q5_2-in-1_Gen_5__Intel__29619.bin"}));
    EXPECT_EQ(slot_texts(sar_file_table.list2),
              (std::vector<std::string>{kDir + "Linux_0104__RM520NGL__Q9SG12__Intel__29619.bin",
                                        kDir + "Linux_0104__RM520NGL__Q9SG12__Intel__30007.bin",
                                        kDir + "Linux__0105__RM520NGL__Q92-in1G9__Intel__29619.bin",
                                        kDir + "Linux__0105__RM520NGL__Q92-in1G9__Intel__30007.bin"}));
    EXPECT_EQ(slot_texts(sar_file_table.list3),
              (std::vector<std::string>{
                  kDir + "Linux_1019__EM061KGL__Veltrano_R7_2-in-1_Gen_5__Intel__48001.bin",
                  kDir + "Linux_1019__EM061KGL__Veltrano_R7_Gen_5__Intel__48001.bin"}));
}

// none always gives -1. em160 only finds 29619, and em061 only finds 48001. rm520 finds both 29619
// and 30007 but prefers 29619 whatever the order in the text. "2961" is too short to match, and a
// name without any of these numbers gives -1 everywhere.
TEST(SarFileSelectors, PickTheNumberOutOfAText)
{
    struct {
        const char* text;
        int none, em160, rm520, em061;
    } cases[] = {
        {"", -1, -1, -1, -1},
        {"x__29619.bin", -1, 29619, 29619, -1},
        {"x__30007.bin", -1, -1, 30007, -1},
        {"29619 30007", -1, 29619, 29619, -1},
        {"30007 29619", -1, 29619, 29619, -1},
        {"x__48001.bin", -1, -1, -1, 48001},
        {"2961", -1, -1, -1, -1},
        {"1016__EM05CN__Veltrano-Q9-Slate-Gen-12__Intel.bin", -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sar_file_id_none(c.text), c.none);
        EXPECT_EQ(sar_file_id_em160(c.text), c.em160);
        EXPECT_EQ(sar_file_id_rm520(c.text), c.rm520);
        EXPECT_EQ(sar_file_id_em061(c.text), c.em061);
    }
}

// The first slot pointers show the layout: RM520 on product 36 starts at list2 slot 2. EM061
// product 37 uses list3 slot 1 while 38 uses slot 0. No combination here reaches list1 slot 3.
// Every other pair, including unknown module or product codes, gives nullptr.
TEST(SarFileCombinations, SevenPairsWithTheirSlotsSelectorAndProject)
{
    struct {
        int module, product;
        sar_node_kind node;
        const sar_file_slot* first;
        int count;
        sar_file_selector selector;
        const char* project;
    } cases[] = {
        {6, 35, sar_node_kind::cdc_wdm, &sar_file_table.list1.slot[0], 1, sar_file_id_none, "Veltrano Q9 Slate Gen 12"},
        {7, 35, sar_node_kind::fixed_mbim, &sar_file_table.list2.slot[0], 2, sar_file_id_rm520, "Veltrano Q9 Slate Gen 12"},
        {7, 36, sar_node_kind::fixed_mbim, &sar_file_table.list2.slot[2], 2, sar_file_id_rm520, "Veltrano Q9 2-in-1 Gen 9"},
        {8, 37, sar_node_kind::cdc_wdm, &sar_file_table.list3.slot[1], 1, sar_file_id_em061, "Veltrano R7 Gen 5"},
        {8, 38, sar_node_kind::cdc_wdm, &sar_file_table.list3.slot[0], 1, sar_file_id_em061, "Veltrano R7 2-in-1 Gen 5"},
        {9, 35, sar_node_kind::fixed_mbim, &sar_file_table.list1.slot[1], 1, sar_file_id_em160, "Veltrano Q9 Slate Gen 12"},
        {9, 36, sar_node_kind::fixed_mbim, &sar_file_table.list1.slot[2], 1, sar_file_id_em160, "Veltrano Q9 2-in-1 Gen 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.module) + "/" + std::to_string(c.product));
        const sar_file_combination* found = find_sar_file_combination(c.module, c.product);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->node, c.node);
        EXPECT_EQ(sar_file_first_slot(*found), c.first);
        EXPECT_EQ(sar_file_count(*found), c.count);
        EXPECT_EQ(found->selector, c.selector);
        EXPECT_STREQ(found->project_name, c.project);
    }
    for (auto pair : {std::pair{6, 36}, {7, 37}, {8, 35}, {9, 37}, {3, 35}, {5, 35}, {6, 19}})
        EXPECT_EQ(find_sar_file_combination(pair.first, pair.second), nullptr);
}

// Matching is case-sensitive on "Intel" and "AMD". Intel wins when both appear, in either order,
// and a line naming neither gives nullptr.
TEST(ProcessorVendor, LineDecisions)
{
    struct {
        const char* line;
        const char* vendor;
    } cases[] = {
        {"vendor_id\t: GenuineIntel\n", "Intel"},
        {"vendor_id\t: AuthenticAMD\n", "AMD"},
        {"vendor_id\t: Intel AMD\n", "Intel"},
        {"vendor_id\t: AMD Intel\n", "Intel"},
        {"vendor_id\t: HygonGenuine\n", nullptr},
        {"vendor_id\t: genuineintel\n", nullptr},
        {"vendor_id\t: amd\n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const char* got = processor_vendor_in_line(c.line);
        if (c.vendor) {
            EXPECT_STREQ(got, c.vendor);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

TEST(Em05Path, ProjectNames)
{
    // Only codes 19 and 20 have EM05 project names; the neighbours checked below and 35 give
    // nullptr.
    EXPECT_STREQ(em05_project_name(19), "Veltrano R7 Gen 4");
    EXPECT_STREQ(em05_project_name(20), "Veltrano R7 Fold Gen 4");
    for (int code : {-1, 18, 21, 35})
        EXPECT_EQ(em05_project_name(code), nullptr);
}

// The id must start the text: "0x" in either case, then 1eac in any case. Anything after it, such
// as a newline or more digits, is ignored. A leading space or the short "0x1ea" fails.
TEST(MhiPower, ModuleVendorIdInAnyLetterCase)
{
    struct {
        const char* text;
        bool module;
    } cases[] = {
        {"0x1eac\n", true}, {"0x1EAC\n", true}, {"0X1eAc", true}, {"0x1eac1234567", true},
        {"0x17cb\n", false}, {"0x1ea", false}, {"", false}, {" 0x1eac", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_module_vendor_id(c.text), c.module) << c.text;
}

// A null pointer is unusable. Clearing reboot_module or check_device_ready makes a table unusable.
// Members not set here stay null from the value-initialisation, yet the table still counts as
// usable, so those members are not among the ones checked.
TEST(OperationTables, NullEntriesMakeATableUnusable)
{
    EXPECT_FALSE(sar_ops_usable(nullptr));
    auto fn_int = [](const char*) { return 0; };
    sar_ops_t ops {};
    ops.sar_init = fn_int;
    ops.sar_deinit = [] { return 0; };
    ops.check_device_ready = [](int, int*) { return 0; };
    ops.SetSarEnable = [](int, int) { return 0; };
    ops.reboot_module = [](int) { return 0; };
    ops.set_sar_config = [](int, const char*, const char*, const char*) { return 0; };
    EXPECT_TRUE(sar_ops_usable(&ops));
    sar_ops_t broken = ops;
    broken.reboot_module = nullptr;
    EXPECT_FALSE(sar_ops_usable(&broken));
    broken = ops;
    broken.check_device_ready = nullptr;
    EXPECT_FALSE(sar_ops_usable(&broken));
}
