/*
 * Holds the SAR file paths for modules configured through the outside library and picks which of
 * them to hand over. find_sar_file_combination maps a (module code, product code) pair to a row.
 * The row names a list, a first slot, a node kind, a selector and a project name.
 * sar_file_first_slot and sar_file_count then give the slot address and count to pass on. Each
 * selector returns a fixed number when its digits occur in a text, else -1.
 */
#include "sar_file_table.h"

#include "dispatch.h"

#include <cstring>

// Every path lies under "/opt/fcc_halvik/sar_config_files/".
#define SAR_FILE_DIR "/opt/fcc_halvik/sar_config_files/"

// Each call hands over count slots from the combination's first slot, so first_slot + count must
// stay within the list. list1 hands over 1 of 4, list2 2 of 4 (slots 0-1 or 2-3), and list3 1 of
// 2.
sar_file_table_t sar_file_table = {
    {1,
     {SAR_FILE_DIR "1016__EM05CN__Veltrano-Q9-Slate-Gen-12__Intel.bin",
      SAR_FILE_DIR "Linux_1221__EM160RGL__Veltrano_Q9_Slate_Gen_12__Intel__29619.bin",
      SAR_FILE_DIR "Linux_1226__EM160RGL__Veltrano_Q9_2-in-1_Gen_9__Intel__29619.bin",
      SAR_FILE_DIR "Linux_1221__EM160RGL__Veltrano_Q5_2-in-1_Gen_5__Intel__29619.bin"}},
    {2,
     {SAR_FILE_DIR "Linux_0104__RM520NGL__Q9SG12__Intel__29619.bin",
      SAR_FILE_DIR "Linux_0104__RM520NGL__Q9SG12__Intel__30007.bin",
      SAR_FILE_DIR "Linux__0105__RM520NGL__Q92-in1G9__Intel__29619.bin",
      SAR_FILE_DIR "Linux__0105__RM520NGL__Q92-in1G9__Intel__30007.bin"}},
    {1,
     {SAR_FILE_DIR "Linux_1019__EM061KGL__Veltrano_R7_2-in-1_Gen_5__Intel__48001.bin",
      SAR_FILE_DIR "Linux_1019__EM061KGL__Veltrano_R7_Gen_5__Intel__48001.bin"}},
};

#undef SAR_FILE_DIR

namespace {

constexpr int kId29619 = 29619;
constexpr int kId30007 = 30007;
constexpr int kId48001 = 48001;

bool contains(const char* text, const char* part)
{
    return strstr(text, part) != nullptr;
}

constexpr const char kQ9Slate12[] = "Veltrano Q9 Slate Gen 12";
constexpr const char kQ9TwoInOne9[] = "Veltrano Q9 2-in-1 Gen 9";
constexpr const char kR7Gen5[] = "Veltrano R7 Gen 5";
constexpr const char kR7TwoInOne5[] = "Veltrano R7 2-in-1 Gen 5";

// For example, kModuleRm520 with product 36 selects list 2 from slot 2 with count 2, handing over
// the slot-2 and slot-3 files. kModuleEm061 with product 37 hands over list 3 slot 1 alone.
// Product codes are those of product_family_table.
const sar_file_combination kCombinations[] = {
    {kModuleEm05Cn, 35, sar_node_kind::cdc_wdm, 1, 0, sar_file_id_none, kQ9Slate12},
    {kModuleRm520, 35, sar_node_kind::fixed_mbim, 2, 0, sar_file_id_rm520, kQ9Slate12},
    {kModuleRm520, 36, sar_node_kind::fixed_mbim, 2, 2, sar_file_id_rm520, kQ9TwoInOne9},
    {kModuleEm061, 37, sar_node_kind::cdc_wdm, 3, 1, sar_file_id_em061, kR7Gen5},
    {kModuleEm061, 38, sar_node_kind::cdc_wdm, 3, 0, sar_file_id_em061, kR7TwoInOne5},
    {kModuleEm160, 35, sar_node_kind::fixed_mbim, 1, 1, sar_file_id_em160, kQ9Slate12},
    {kModuleEm160, 36, sar_node_kind::fixed_mbim, 1, 2, sar_file_id_em160, kQ9TwoInOne9},
};

}  // namespace

int sar_file_id_none(const char*)
{
    return -1;
}

// Matches by substring, so any text containing those five digits gives 29619.
int sar_file_id_em160(const char* text)
{
    return contains(text, "29619") ? kId29619 : -1;
}

// 29619 is tested first, so a text holding both numbers gives 29619.
int sar_file_id_rm520(const char* text)
{
    if (contains(text, "29619"))
        return kId29619;
    if (contains(text, "30007"))
        return kId30007;
    return -1;
}

int sar_file_id_em061(const char* text)
{
    return contains(text, "48001") ? kId48001 : -1;
}

const sar_file_combination* find_sar_file_combination(int module_code, int product_code)
{
    for (const auto& c : kCombinations)
        if (c.module_code == module_code && c.product_code == product_code)
            return &c;
    return nullptr;
}

// Any list number other than 1 or 2 falls to list3; first_slot is used as given.
sar_file_slot* sar_file_first_slot(const sar_file_combination& c)
{
    switch (c.list) {
    case 1:
        return &sar_file_table.list1.slot[c.first_slot];
    case 2:
        return &sar_file_table.list2.slot[c.first_slot];
    default:
        return &sar_file_table.list3.slot[c.first_slot];
    }
}

int sar_file_count(const sar_file_combination& c)
{
    switch (c.list) {
    case 1:
        return sar_file_table.list1.count;
    case 2:
        return sar_file_table.list2.count;
    default:
        return sar_file_table.list3.count;
    }
}
