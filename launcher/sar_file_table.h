// SAR files of the outside module families configured through
// "libmbimtools.so": their paths in 256-byte slots, the selector callbacks and
// the (module code, product code) combinations that hand them over.
#pragma once

#include "vendor_ops.h"

// One list: `count` consecutive slots are handed over per call, starting at
// the slot that a combination names.
template <std::size_t N>
struct sar_file_list {
    int count;
    sar_file_slot slot[N];
};

struct sar_file_table_t {
    sar_file_list<4> list1;
    sar_file_list<4> list2;
    sar_file_list<2> list3;
};

// Writable, as the library is handed plain slot addresses.
extern sar_file_table_t sar_file_table;

int sar_file_id_none(const char* text);
int sar_file_id_em160(const char* text);
int sar_file_id_rm520(const char* text);
int sar_file_id_em061(const char* text);

// Where `sar_init` of a combination is started.
enum class sar_node_kind {
    cdc_wdm,     // cdc_node_path, after the control-node wait (USB modules)
    fixed_mbim,  // "/dev/wwan0mbim0" (PCI modules)
};

struct sar_file_combination {
    int module_code;
    int product_code;
    sar_node_kind node;
    int list;        // 1, 2 or 3
    int first_slot;
    sar_file_selector selector;
    const char* project_name;
};

// The combination of a module code and a product code, or null for a pair
// that has none.
const sar_file_combination* find_sar_file_combination(int module_code, int product_code);

// First slot handed over by `c`, and the count of its list.
sar_file_slot* sar_file_first_slot(const sar_file_combination& c);
int sar_file_count(const sar_file_combination& c);
